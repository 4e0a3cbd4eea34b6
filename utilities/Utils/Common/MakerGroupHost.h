#pragma once

#include <string>

// Whether the host name ends in the maker group's host suffix ".cvn.corvane"
// (letter case counting) with at least one character in front, the suffix
// occurring nowhere before.
bool HasMakerGroupHostSuffix(const std::string& host);
