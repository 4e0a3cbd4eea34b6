#pragma once

// The log-id provider. It remembers the ids of at most 500 applications,
// forgetting the one it stored first, so frequent log lines do not hash the
// URL again; an id recomputed after it was forgotten is the same id. Every
// thread that logs about an application reaches it: its memory is guarded by
// one mutex.

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "App/AppUniqueLogIdProvider.h"

namespace App {

class AppUniqueLogIdProviderImpl : public AppUniqueLogIdProvider {
public:
    // Remembered under the text as given; computed from its parsed form.
    std::wstring GetUniqueLogId(const std::wstring& appConfigUrl) override;
    // Remembered under the normalised URL.
    std::wstring GetUniqueLogId(const QEL::AppConfigUrl& appConfigUrl) override;

private:
    std::wstring GetOrGenerate(const std::wstring& key, const QEL::AppConfigUrl& appConfigUrl);

    // Guards m_ids and m_order.
    std::mutex m_mutex;
    std::unordered_map<std::wstring, std::wstring> m_ids;
    // The keys of m_ids, oldest first.
    std::list<std::wstring> m_order;
};

// The id of a manifest URL without any memory: six decimal digits from a
// 32-bit hash of the normalised URL text, or empty for an empty text.
std::wstring GenerateUniqueLogId(const QEL::AppConfigUrl& appConfigUrl);
std::wstring GenerateUniqueLogIdOfNormalisedUrl(const std::wstring& normalisedUrl);

}  // namespace App
