#pragma once

// Operating-system platforms and their names. The running build reports Mac:
// the maker's endpoints and asset URLs expect that platform name.

#include <cstdint>

namespace Base {

enum class OsPlatform : std::int32_t { Win = 0, Mac = 1 };

// "Win", "Mac"; any other value reports an assertion and gives "<UNKNOWN>".
const char* OsPlatformToString(OsPlatform platform);

OsPlatform GetCurrentOsPlatform();

}  // namespace Base
