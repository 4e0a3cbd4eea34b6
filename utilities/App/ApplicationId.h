#pragma once

// An application's identity: the text of its normalised manifest URL. Two
// applications are the same application when these texts are equal code unit
// for code unit; an empty id names no application.

#include <string>

namespace App {

using ApplicationId = std::wstring;

}  // namespace App
