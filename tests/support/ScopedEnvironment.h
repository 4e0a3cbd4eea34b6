#pragma once

// Sets environment variables for the life of the object (a null value unsets
// one) and restores their earlier state when it goes. Not thread-safe: use
// it before the test starts other threads.

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

// The environment of this process as it is now, one "NAME=value" text each,
// in order: two snapshots are equal when nothing set, unset or changed a
// variable in between.
inline std::vector<std::string> ProcessEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

// The variables the transfer library (curl) takes a proxy from for http and
// https URLs; http_proxy it reads in lower case only.
inline constexpr const char* kProxyVariables[] = {
    "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables)
    {
        for (const auto& [name, value] : variables) {
            Change(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            Set(it->first, it->second ? it->second->c_str() : nullptr);
        }
    }

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

protected:
    ScopedEnvironment() = default;

    void Change(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        Set(name, value);
    }

private:
    static void Set(const std::string& name, const char* value)
    {
        if (value) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Every proxy variable unset but https_proxy, which names httpsProxy when
// one is given: exchanges go through that proxy or none, whatever the
// environment the test was started in says.
class ScopedProxyEnvironment : public ScopedEnvironment {
public:
    explicit ScopedProxyEnvironment(const char* httpsProxy = nullptr)
    {
        for (const char* name : kProxyVariables) {
            Change(name, std::string_view(name) == "https_proxy" ? httpsProxy : nullptr);
        }
    }
};

}  // namespace TestSupport
