#pragma once

// The hash that names an application after its manifest URL: SHA-256 of the
// URL's UTF-8 bytes as 64 lower-case hexadecimal digits. It names folders
// and state-cache entries on disk, so it never changes. Callers pass the
// normalised manifest URL.

#include <string>

namespace QEL {

std::string HashAppConfigUrl(const std::wstring& url);
std::wstring HashAppConfigUrlWide(const std::wstring& url);

}  // namespace QEL
