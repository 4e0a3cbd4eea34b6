#pragma once

// The "FuzzyVersionMatcher" service: picks the released runtime version that
// a fuzzy version stands for, from the list published at a runtime assets
// URL. Match blocks the calling thread while it fetches the list; it takes
// no lock, so calls come from one thread (the application load sequence).

#include <string>

#include "Service/QelService.h"
#include "Utils/Application/Version.h"
#include "Utils/FuzzyVersion/FuzzyVersion.h"

namespace Utils {

class FuzzyVersionMatcher : public QelService {
public:
    // True with the match in result; false with the reason in error, result
    // untouched.
    virtual bool Match(const std::wstring& url, const FuzzyVersion& version, Version& result, std::wstring& error) = 0;
};

}  // namespace Utils
