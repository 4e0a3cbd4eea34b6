#include "platform/CodeSigning/CodeResources.h"

#include "platform/CodeSigning/FileBytes.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::CodeSigning::CodeResources {

namespace {

namespace fs = std::filesystem;

// The most threads a listing hashes files on, the calling one included.
constexpr unsigned kMaxHashThreads = 16;
// Each hashing thread reads files through one buffer of this size, reused
// for every file it hashes: few system calls per file, and a block small
// enough to still be in the core's cache when it is hashed.
constexpr std::size_t kReadBufferSize = std::size_t{256} << 10;

constexpr std::size_t kDigestSize = 32;
using Digest = std::array<unsigned char, kDigestSize>;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// One SHA-256 context, reused for every file one thread hashes.
class Sha256 {
public:
    Sha256() : m_md(EVP_MD_fetch(nullptr, "SHA256", nullptr)), m_ctx(EVP_MD_CTX_new()) { }
    ~Sha256()
    {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Start() { return m_md != nullptr && m_ctx != nullptr && EVP_DigestInit_ex2(m_ctx, m_md, nullptr) == 1; }
    bool Update(const char* data, size_t length) { return EVP_DigestUpdate(m_ctx, data, length) == 1; }
    bool Finish(Digest& digest)
    {
        unsigned int length = 0;
        return EVP_DigestFinal_ex(m_ctx, digest.data(), &length) == 1 && length == kDigestSize;
    }

private:
    EVP_MD* m_md;
    EVP_MD_CTX* m_ctx;
};

enum class Kind : char { File = 'f', Executable = 'x', Link = 'l', Other = '?' };

// An entry of the list: its path from the bundle ('/' between names) and,
// once hashed, its kind and digest.
struct Entry {
    std::string relative;
    Kind kind = Kind::Other;
    Digest digest{};
};

bool IsInside(const fs::path& root, const fs::path& path)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Every entry below the root except folders (walked, not listed) and the two
// signature files, in no particular order. Only one folder is open at a
// time, however deep the tree.
util::ValueOrError<std::vector<Entry>> Walk(int rootFd, const fs::path& bundle)
{
    std::vector<Entry> entries;
    std::vector<std::string> folders{std::string()};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const int fd = folder.empty() ? dup(rootFd)
                                      : openat(rootFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::unique_ptr<DIR, DirCloser> dir(fd >= 0 ? fdopendir(fd) : nullptr);
        if (!dir) {
            const int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            return util::MakeError("cannot list " + bundle.string() + ": " + std::generic_category().message(error));
        }
        while (true) {
            errno = 0;
            const dirent* item = readdir(dir.get());
            if (item == nullptr) {
                break;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                continue;
            }
            std::string relative = folder.empty() ? std::string(name) : folder + '/' + name;
            unsigned char type = item->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info { };
                if (fstatat(dirfd(dir.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    return util::MakeError("cannot read " + relative);
                }
                type = S_ISDIR(info.st_mode) ? DT_DIR
                    : S_ISLNK(info.st_mode)  ? DT_LNK
                    : S_ISREG(info.st_mode)  ? DT_REG
                                             : DT_UNKNOWN;
            }
            const bool special = relative == kResourcesPath || relative == kSignaturePath;
            if (!special && relative.find('\n') != std::string::npos) {
                return util::MakeError("a path holds a line break: " + relative);
            }
            if (type == DT_DIR) {
                folders.push_back(std::move(relative));
            } else if (!special) {
                Entry entry;
                entry.relative = std::move(relative);
                entry.kind = type == DT_REG ? Kind::File : type == DT_LNK ? Kind::Link : Kind::Other;
                entries.push_back(std::move(entry));
            }
        }
        if (errno != 0) {
            return util::MakeError("cannot list " + bundle.string() + ": " + std::generic_category().message(errno));
        }
    }
    return entries;
}

// Hashes the regular file at entry.relative through buffer and sets its
// kind from the mode it has when opened.
util::VoidOrError HashFile(int rootFd, Entry& entry, Sha256& hash, char* buffer)
{
    // Never follows a link put in the file's place, never waits on a FIFO.
    const ScopedFd fd(
        openat(rootFd, entry.relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info { };
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
        return util::MakeError("cannot read " + entry.relative);
    }
    if (!S_ISREG(info.st_mode)) {
        return util::MakeError("unsupported file type: " + entry.relative);
    }
    if (!hash.Start()) {
        return util::MakeError("cannot read " + entry.relative);
    }
    while (true) {
        const ssize_t got = read(fd.get(), buffer, kReadBufferSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return util::MakeError("cannot read " + entry.relative);
        }
        if (got == 0) {
            break;
        }
        hash.Update(buffer, static_cast<size_t>(got));
    }
    if (!hash.Finish(entry.digest)) {
        return util::MakeError("cannot read " + entry.relative);
    }
    entry.kind = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? Kind::Executable : Kind::File;
    return util::Success();
}

util::VoidOrError HashLink(const fs::path& root, Entry& entry, Sha256& hash)
{
    const fs::path path = root / entry.relative;
    std::error_code code;
    const fs::path target = fs::read_symlink(path, code);
    if (code) {
        return util::MakeError("cannot read link " + entry.relative);
    }
    const fs::path resolved = fs::weakly_canonical(path.parent_path() / target, code);
    if (target.is_absolute() || code || !IsInside(root, resolved)) {
        return util::MakeError("link leaves the bundle: " + entry.relative);
    }
    if (!hash.Start() || !hash.Update(target.native().data(), target.native().size()) || !hash.Finish(entry.digest)) {
        return util::MakeError("cannot read link " + entry.relative);
    }
    return util::Success();
}

// Hashes every entry (sorted by path) on a few threads that each take the
// next entry not yet taken. Once an entry fails, later ones are left unread,
// so the failure answered is the first one a walk in path order meets. Every
// entry is written by one thread and read only after all have been joined.
util::VoidOrError HashEntries(const fs::path& root, int rootFd, std::vector<Entry>& entries)
{
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{entries.size()};
    std::mutex failureMutex;
    std::string failure;
    const auto work = [&] {
        Sha256 hash;
        std::unique_ptr<char[]> buffer;
        for (std::size_t i = next++; i < entries.size() && i < firstFailure; i = next++) {
            Entry& entry = entries[i];
            util::VoidOrError hashed = util::Success();
            if (entry.kind == Kind::Link) {
                hashed = HashLink(root, entry, hash);
            } else if (entry.kind == Kind::Other) {
                hashed = util::MakeError("unsupported file type: " + entry.relative);
            } else {
                if (!buffer) {
                    buffer = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
                }
                hashed = HashFile(rootFd, entry, hash, buffer.get());
            }
            if (hashed.has_error()) {
                const std::lock_guard lock(failureMutex);
                if (i < firstFailure) {
                    firstFailure = i;
                    failure = hashed.get_error();
                }
            }
        }
    };
    const size_t wanted =
        std::min<size_t>({entries.size(), std::max(1u, std::thread::hardware_concurrency()), kMaxHashThreads});
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads only make the listing slower.
            break;
        }
    }
    work();
    helpers.clear();
    if (firstFailure < entries.size()) {
        return util::MakeError(failure);
    }
    return util::Success();
}

util::ValueOrError<std::string> List(const fs::path& bundle)
{
    std::error_code code;
    const fs::path root = fs::canonical(bundle, code);
    if (code || !fs::is_directory(root, code)) {
        return util::MakeError("not a bundle folder: " + bundle.string());
    }
    const ScopedFd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        return util::MakeError("cannot list " + bundle.string() + ": " + std::generic_category().message(errno));
    }
    auto walked = Walk(rootFd.get(), bundle);
    if (walked.has_error()) {
        return util::MakeError(walked.get_error());
    }
    std::vector<Entry>& entries = walked.get_value();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    if (auto hashed = HashEntries(root, rootFd.get(), entries); hashed.has_error()) {
        return util::MakeError(hashed.get_error());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t length = 0;
    for (const Entry& entry : entries) {
        length += 2 + 2 * kDigestSize + 1 + entry.relative.size() + 1;
    }
    std::string list;
    list.reserve(length);
    for (const Entry& entry : entries) {
        list += static_cast<char>(entry.kind);
        list += ' ';
        for (const unsigned char byte : entry.digest) {
            list += kHex[byte >> 4];
            list += kHex[byte & 0xf];
        }
        list += ' ';
        list += entry.relative;
        list += '\n';
    }
    return list;
}

// Calls each(path, kind and hash) for every line of the list that holds a
// kind, a hash and a path, in order.
template <typename Each>
void ForEachEntry(std::string_view list, Each each)
{
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) {
            each(line.substr(second + 1), line.substr(0, second));
        }
    }
}

// The first difference in path order: an entry of the bundle the stored list
// lacks or holds otherwise (a path listed twice counts with its last line),
// then the first listed path the bundle lacks. Only the bundle's entries are
// held, as views into `actual` (sorted by path, as Make gives it), so the
// stored list costs no memory beyond itself however many lines it has.
std::string FirstDifference(std::string_view stored, std::string_view actual)
{
    struct BundleEntry {
        std::string_view path;
        std::string_view kindAndHash;
        std::optional<std::string_view> stored;
    };
    std::vector<BundleEntry> bundle;
    ForEachEntry(actual, [&](std::string_view path, std::string_view kindAndHash) {
        bundle.push_back({path, kindAndHash, std::nullopt});
    });
    std::optional<std::string_view> firstMissing;
    ForEachEntry(stored, [&](std::string_view path, std::string_view kindAndHash) {
        const auto found = std::lower_bound(bundle.begin(), bundle.end(), path,
            [](const BundleEntry& entry, std::string_view wanted) { return entry.path < wanted; });
        if (found != bundle.end() && found->path == path) {
            found->stored = kindAndHash;
        } else if (!firstMissing || path < *firstMissing) {
            firstMissing = path;
        }
    });
    for (const BundleEntry& entry : bundle) {
        if (!entry.stored) {
            return "added: " + std::string(entry.path);
        }
        if (*entry.stored != entry.kindAndHash) {
            return "modified: " + std::string(entry.path);
        }
    }
    if (firstMissing) {
        return "missing: " + std::string(*firstMissing);
    }
    return "the resource list is not in its canonical form";
}

}  // namespace

util::ValueOrError<std::string> Make(const fs::path& bundle)
{
    util::ValueOrError<std::string> list = List(bundle);
    // The hashing threads' heap is free again now; give it back rather than
    // keep it for as long as the program runs.
    malloc_trim(0);
    return list;
}

util::VoidOrError Matches(const fs::path& bundle, const std::string& stored)
{
    const util::ValueOrError<std::string> actual = Make(bundle);
    if (actual.has_error()) {
        return util::MakeError(actual.get_error());
    }
    if (actual.get_value() != stored) {
        return util::MakeError(FirstDifference(stored, actual.get_value()));
    }
    return util::Success();
}

}  // namespace Platform::CodeSigning::CodeResources
