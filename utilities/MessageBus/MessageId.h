#pragma once

#include <string>

namespace MessageBus {

// The id of one bus message. Ids the system makes are new GUIDs.
using MessageId = std::wstring;

}  // namespace MessageBus
