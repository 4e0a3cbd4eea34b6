#pragma once

#include <string>

// A new random identifier: a version-4 UUID in its 36-character lower-case
// text form ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b),
// drawn from the operating system's random source. Safe on any thread.
std::string GenerateGuid();
