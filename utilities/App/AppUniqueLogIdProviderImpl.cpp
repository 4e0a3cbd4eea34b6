/*
 * Computes six-digit log ids from manifest URLs and remembers them in a bounded, mutex-guarded
 * map. Both public overloads meet in one lookup that differs only in its key, and a miss goes on
 * to the hash and fold functions, which keep no state.
 */
#include "App/AppUniqueLogIdProviderImpl.h"

#include <cstdint>

#include "Utils/Assert/QelAsserts.h"

namespace App {
namespace {

constexpr size_t kMaxRememberedIds = 500;

// The hash-combine step of a 32-bit range hash over the text's code units.
uint32_t HashText(const std::wstring& text)
{
    uint32_t hash = 0;
    for (const wchar_t c : text) {
        hash ^= static_cast<uint32_t>(c) + 0x9E3779B9u + (hash << 6) + (hash >> 2);
    }
    return hash;
}

}  // namespace

std::wstring AppUniqueLogIdProviderImpl::GetUniqueLogId(const std::wstring& appConfigUrl)
{
    return GetOrGenerate(appConfigUrl, QEL::AppConfigUrl(appConfigUrl));
}

std::wstring AppUniqueLogIdProviderImpl::GetUniqueLogId(const QEL::AppConfigUrl& appConfigUrl)
{
    return GetOrGenerate(appConfigUrl.GetUrl(), appConfigUrl);
}

std::wstring AppUniqueLogIdProviderImpl::GetOrGenerate(const std::wstring& key, const QEL::AppConfigUrl& appConfigUrl)
{
    {
        // This lock ends with the block, so the id is computed without holding it; the mutex is
        // not recursive, and locking it again below would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        const auto found = m_ids.find(key);
        // An empty remembered id counts as a miss, so a URL that normalised to nothing is tried
        // again on the next call.
        if (found != m_ids.end() && !found->second.empty()) {
            return found->second;
        }
    }
    const std::wstring id = GenerateUniqueLogId(appConfigUrl);
    std::lock_guard lock(m_mutex);
    // Two threads may miss on the same key and compute the same id. Only the one whose insert
    // succeeds adds the key to m_order, which keeps it free of duplicates.
    if (m_ids.emplace(key, id).second) {
        m_order.push_back(key);
        if (m_order.size() > kMaxRememberedIds) {
            m_ids.erase(m_order.front());
            m_order.pop_front();
        }
    }
    return id;
}

std::wstring GenerateUniqueLogId(const QEL::AppConfigUrl& appConfigUrl)
{
    return GenerateUniqueLogIdOfNormalisedUrl(appConfigUrl.GetUrl());
}

std::wstring GenerateUniqueLogIdOfNormalisedUrl(const std::wstring& normalisedUrl)
{
    if (normalisedUrl.empty()) {
        return {};
    }
    std::wstring logUniqueID = std::to_wstring(HashText(normalisedUrl));
    // The largest 32-bit value, 4294967295, has ten digits, so the subtraction cannot wrap below
    // zero.
    logUniqueID.insert(0, 10 - logUniqueID.size(), L'0');
    QEL_ASSERT(logUniqueID.size() == 10u);
    // The last four digits are folded onto the first four; a fold of 10 to 15
    // leaves its first digit, "1".
    for (size_t i = 6; i < 10; ++i) {
        const int folded = (logUniqueID[i] - L'0') ^ (logUniqueID[i - 6] - L'0');
        logUniqueID[i - 6] = std::to_wstring(folded)[0];
    }
    return logUniqueID.substr(0, 6);
}

}  // namespace App
