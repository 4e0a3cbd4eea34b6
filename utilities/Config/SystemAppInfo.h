#pragma once

// One system application as the configuration keeps it: its version and the
// URL of its assets.

#include <string>

namespace App {

struct SystemAppInfo {
    std::wstring version;
    std::wstring assetsUrl;
};

}  // namespace App
