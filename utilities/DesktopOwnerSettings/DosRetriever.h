#pragma once

// The retriever of the administrator's desktop-owner settings document.
//
// A Run downloads the document from the configured URL; when that gives no
// JSON object it falls back to "registry_dos_local.json" in the data folder,
// the text of the last download, which serves only while the hash stored
// beside it ("dosRegistryVerification") matches and for less than 31 days
// after the last download that parsed ("dosLastAccessed", both under the
// user's settings key). A copy that fails either test stays on disk unused.
// The copy is UTF-8 and replaced atomically, so a crash leaves the previous
// copy; it is rewritten only when its text or hash differs from the new
// download. An empty URL removes the copy and its hash. After every Run with
// a URL, the environment override document (configuration "overrideEnvUrl",
// read once at construction) is merged into "desktopSettings"/"systemApps"
// of the document held, never into the copy. Every URL is logged without
// credentials.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DesktopOwnerSettings/IDosRetriever.h"
#include "Utils/Base/FilePath.h"
#include "Utils/Base/QelValue.h"
#include "Utils/Registry/RegistryTypes.h"

class IFileSystem;
class IRegistry;
class IResourceFactory;

namespace DesktopOwnerSettings {

class DosRetriever : public IDosRetriever {
public:
    // Milliseconds since 1970-01-01 UTC.
    using Clock = std::function<std::int64_t()>;

    // Reads the two URLs from the factory's configuration; fetches, reads and
    // writes nothing. The local copy is kept in dataDirectory.
    DosRetriever(IResourceFactory* resourceFactory, const Base::FilePath& dataDirectory, Clock clock = {});

    void Run() override;
    const Base::QelValue::Dict& GetDos() const override { return m_dos; }
    bool HasDos() const override { return m_hasDos; }
    bool IsUsingLocalDos() const override { return m_usingLocalDos; }
    void SetDosUrl(const std::wstring& url) override { m_dosUrl = url; }

private:
    Base::QelValue::Dict RetrieveDos();
    bool GetDesktopOwnerSettingsCloud(Base::QelValue::Dict& dos);
    bool GetDesktopOwnerSettingsLocal(Base::QelValue::Dict& dos);
    bool ShouldWrite(const std::wstring& contents);
    bool SaveDesktopOwnerSettingsLocally(const std::wstring& contents);
    bool SetRegistryHash(const std::wstring& contents);
    bool IsValid(const std::wstring& contents);
    void CacheTimeLastAccessed(std::chrono::milliseconds time);
    bool GetCachedTimeLastAccessed(std::chrono::milliseconds* time);
    bool DeleteLocalDos();
    void ApplyOverridesIfNeeded(Base::QelValue::Dict& dos);
    // The copy's text; nothing when it is missing or cannot be read.
    std::optional<std::wstring> ReadLocalDos();
    std::chrono::milliseconds Now() const;

    Base::QelValue::Dict m_dos;
    Base::QelValue::Dict m_overrideDos;
    std::shared_ptr<IFileSystem> m_fileSystem;
    IRegistry* m_registry;
    std::wstring m_dosUrl;
    const std::wstring m_overrideUrl;
    bool m_hasDos = true;
    bool m_usingLocalDos = false;
    const Base::FilePath m_localDosPath;
    IResourceFactory* m_resourceFactory;
    const Registry::KeyPath m_registryKey;
    const Clock m_clock;
};

}  // namespace DesktopOwnerSettings
