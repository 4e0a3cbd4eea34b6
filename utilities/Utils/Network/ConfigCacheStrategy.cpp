/*
 * Writes, reads and ages the local copy. Reading checks the age first and touches the file only
 * when the copy is still valid; the age comes from the time a subclass supplies, not from the
 * file's own timestamp.
 */
#include "Utils/Network/ConfigCacheStrategy.h"

#include "Utils/Base/AtomicFileWriter.h"
#include "Utils/Base/WideFileText.h"
#include "Utils/Common/TimeUtils.h"
#include "Utils/Log/QelLog.h"
#include "Utils/MatchPattern/base/strings/UtfConversions.h"

namespace Utils::Network {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;
// Only the owner may read or write the copy.
constexpr mode_t kCopyFileMode = 0600;

Base::FilePath CachePath(const std::wstring& cacheId)
{
    return Base::FilePath::FromUTF8(base::WideToUTF8(cacheId));
}

}  // namespace

ConfigCacheStrategy::ConfigCacheStrategy(std::int32_t maxDays, std::shared_ptr<IFileSystem> fileSystem)
    : maxDays(maxDays), fileSystem(std::move(fileSystem))
{
}

ConfigCacheStrategy::~ConfigCacheStrategy() = default;

bool ConfigCacheStrategy::CacheConfig(const std::wstring& cacheId, const std::wstring& content) const
{
    if (!fileSystem) {
        return true;
    }
    // The text is stored as UTF-8, which GetCachedConfig relies on when it decodes the file.
    const util::VoidOrError written =
        Base::WriteFileAtomically(CachePath(cacheId), base::WideToUTF8(content), kCopyFileMode, Base::WriterLock::None);
    if (written.has_error()) {
        QEL_LOG(INFO, "WARNING") << "Failed to cache strConfig to file: " << cacheId;
        return false;
    }
    return true;
}

bool ConfigCacheStrategy::GetCachedConfig(const std::wstring& cacheId, std::wstring& content) const
{
    // The age is checked before the file system, so an expired copy is reported as such even when
    // there is no file system.
    if (!IsCachedCopyValid()) {
        QEL_LOG(INFO, "VERBOSE") << "Invalid cached copy. path: " << cacheId;
        return false;
    }
    if (!fileSystem) {
        QEL_LOG(ERROR, "VERBOSE") << "FileSystem ptr is null.";
        return false;
    }
    const Base::FilePath path = CachePath(cacheId);
    if (!fileSystem->FileExists(path)) {
        return false;
    }
    std::wstring fileText;
    if (!fileSystem->ReadFile(path, fileText)) {
        return false;
    }
    // ReadFile gives the file's bytes in wide form; they are turned back into bytes and then
    // decoded as UTF-8. content is assigned only here, so a failed read leaves it unchanged.
    content = base::UTF8ToWide(Base::WideToFileBytes(fileText).get_value());
    return true;
}

bool ConfigCacheStrategy::IsCachedCopyValid() const
{
    const std::int64_t last = GetCachedTimeLastAccessed();
    const std::int64_t now = Utils::Common::TimeUtils::GetCurrentTimeInMilliseconds();
    // Integer division drops the part day: 95 hours gives 3 days, 96 hours gives 4.
    const std::int64_t days = (now - last) / kMillisecondsPerDay;
    if (days <= maxDays) {
        return true;
    }
    QEL_LOG(INFO, "GENERAL") << "It has been " << days
                             << " day(s) since Config was cached. The cached copy has expired.";
    return false;
}

}  // namespace Utils::Network
