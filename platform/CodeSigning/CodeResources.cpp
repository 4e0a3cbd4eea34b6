#include "platform/CodeSigning/CodeResources.h"

#include "platform/CodeSigning/FileBytes.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::CodeSigning::CodeResources {

namespace {

namespace fs = std::filesystem;

// The most threads a listing hashes files on.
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

// One SHA-256 context, reused for every file one thread hashes. Made and
// started once on the thread that makes it, so that starting it again
// elsewhere allocates nothing.
class Sha256 {
public:
    explicit Sha256(const EVP_MD* md) : m_md(md), m_ctx(EVP_MD_CTX_new()) { Start(); }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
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
    const EVP_MD* m_md;
    EVP_MD_CTX* m_ctx;
};

struct MdDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

template <typename T>
using MappedVector = std::vector<T, MappedAllocator<T>>;

enum class Kind : char { File = 'f', Executable = 'x', Link = 'l', Other = '?' };

// Why an entry cannot be listed; the message is made from it once the
// hashing threads are done, so they never allocate one.
enum class Failure : char { None, CannotRead, UnsupportedType, CannotReadLink, LinkLeaves };

// An entry of the list: where its path from the bundle ('/' between names)
// is in the listing's path text and, once hashed, its kind and digest.
struct Entry {
    std::size_t offset = 0;
    std::size_t length = 0;
    Kind kind = Kind::Other;
    Failure failure = Failure::None;
    Digest digest{};
};

bool IsInside(const fs::path& root, const fs::path& path)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// The cores this process may run on (its affinity, which a container or
// `taskset` narrows), at least 1.
unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

struct Listing::State {
    fs::path bundle;
    fs::path root;
    int rootFd = -1;
    // Every path of the walk, folders included, each followed by a NUL.
    MappedVector<char> paths;
    // The listed entries, sorted by path once the walk is done.
    MappedVector<Entry> entries;
    // The indexes of the regular files among the entries, in path order, and
    // of the others (links and other types).
    MappedVector<std::size_t> files;
    MappedVector<std::size_t> others;
    std::optional<std::string> error;

    std::unique_ptr<EVP_MD, MdDeleter> md;
    std::vector<std::unique_ptr<Sha256>> hashes;
    std::vector<std::jthread> threads;
    std::atomic<std::size_t> nextFile{0};
    // The index of the first entry that failed so far; entries after it are
    // left unread.
    std::atomic<std::size_t> firstFailure{0};
    std::atomic<bool> stop{false};

    // Stops the hashing threads at their next read when nobody waited for
    // them, as when the listing was given up or its making failed.
    ~State()
    {
        stop = true;
        threads.clear();
        if (rootFd >= 0) {
            close(rootFd);
        }
    }

    std::string_view PathOf(const Entry& entry) const { return {paths.data() + entry.offset, entry.length}; }
    const char* CPathOf(const Entry& entry) const { return paths.data() + entry.offset; }

    // Appends folder + '/' + name (name alone in the root) to the path text;
    // its offset.
    std::size_t AddPath(std::size_t folderOffset, std::size_t folderLength, const char* name, std::size_t nameLength)
    {
        const std::size_t offset = paths.size();
        paths.resize(offset + folderLength + (folderLength == 0 ? 0 : 1) + nameLength + 1);
        char* out = paths.data() + offset;
        if (folderLength != 0) {
            std::memcpy(out, paths.data() + folderOffset, folderLength);
            out[folderLength] = '/';
            out += folderLength + 1;
        }
        std::memcpy(out, name, nameLength);
        out[nameLength] = '\0';
        return offset;
    }

    util::VoidOrError Walk();
    void Fail(std::size_t index, Failure failure);
    void HashFiles(Sha256& hash, char* buffer);
    Failure HashFile(Entry& entry, Sha256& hash, char* buffer) const;
    void HashLinksAndOthers(Sha256& hash);
    Failure HashLink(Entry& entry, Sha256& hash) const;
    util::VoidOrError Wait();
    std::string FailureMessage(const Entry& entry) const;
    std::string Text() const;
};

// Every entry below the root except folders (walked, not listed) and the two
// signature files, in no particular order. Only one folder is open at a
// time, however deep the tree.
util::VoidOrError Listing::State::Walk()
{
    struct Folder {
        std::size_t offset;
        std::size_t length;
    };
    std::vector<Folder> folders{{0, 0}};
    while (!folders.empty()) {
        const Folder folder = folders.back();
        folders.pop_back();
        const int fd = folder.length == 0
            ? dup(rootFd)
            : openat(rootFd, paths.data() + folder.offset, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
            const std::size_t nameLength = std::strlen(name);
            const std::size_t offset = AddPath(folder.offset, folder.length, name, nameLength);
            const std::size_t length = paths.size() - offset - 1;
            const std::string_view relative(paths.data() + offset, length);
            unsigned char type = item->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info { };
                if (fstatat(dirfd(dir.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    return util::MakeError("cannot read " + std::string(relative));
                }
                type = S_ISDIR(info.st_mode) ? DT_DIR
                    : S_ISLNK(info.st_mode)  ? DT_LNK
                    : S_ISREG(info.st_mode)  ? DT_REG
                                             : DT_UNKNOWN;
            }
            const bool special = relative == kResourcesPath || relative == kSignaturePath;
            if (!special && std::memchr(name, '\n', nameLength) != nullptr) {
                return util::MakeError("a path holds a line break: " + std::string(relative));
            }
            if (type == DT_DIR) {
                folders.push_back({offset, length});
            } else if (!special) {
                entries.push_back({offset, length,
                    type == DT_REG       ? Kind::File
                        : type == DT_LNK ? Kind::Link
                                         : Kind::Other,
                    Failure::None, {}});
            }
        }
        if (errno != 0) {
            return util::MakeError("cannot list " + bundle.string() + ": " + std::generic_category().message(errno));
        }
    }
    return util::Success();
}

void Listing::State::Fail(std::size_t index, Failure failure)
{
    entries[index].failure = failure;
    std::size_t first = firstFailure.load();
    while (index < first && !firstFailure.compare_exchange_weak(first, index)) {
    }
}

// Hashes the next file not yet taken until none is left, one fails before
// it in path order, or the listing is stopped.
void Listing::State::HashFiles(Sha256& hash, char* buffer)
{
    for (std::size_t next = nextFile++; next < files.size(); next = nextFile++) {
        const std::size_t index = files[next];
        if (index > firstFailure.load() || stop.load()) {
            return;
        }
        if (const Failure failure = HashFile(entries[index], hash, buffer); failure != Failure::None) {
            Fail(index, failure);
        }
    }
}

// Hashes the regular file of the entry through buffer and sets its kind from
// the mode it has when opened.
Failure Listing::State::HashFile(Entry& entry, Sha256& hash, char* buffer) const
{
    // Never follows a link put in the file's place, never waits on a FIFO.
    const ScopedFd fd(openat(rootFd, CPathOf(entry), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info { };
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
        return Failure::CannotRead;
    }
    if (!S_ISREG(info.st_mode)) {
        return Failure::UnsupportedType;
    }
    if (!hash.Start()) {
        return Failure::CannotRead;
    }
    while (!stop.load(std::memory_order_relaxed)) {
        const ssize_t got = read(fd.get(), buffer, kReadBufferSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Failure::CannotRead;
        }
        if (got == 0) {
            break;
        }
        hash.Update(buffer, static_cast<size_t>(got));
    }
    if (!hash.Finish(entry.digest)) {
        return Failure::CannotRead;
    }
    entry.kind = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? Kind::Executable : Kind::File;
    return Failure::None;
}

// Links are hashed over their target text; other types fail as they are.
void Listing::State::HashLinksAndOthers(Sha256& hash)
{
    for (const std::size_t index : others) {
        if (index > firstFailure.load()) {
            return;
        }
        Entry& entry = entries[index];
        if (entry.kind == Kind::Other) {
            Fail(index, Failure::UnsupportedType);
        } else if (entry.kind == Kind::Link) {
            if (const Failure failure = HashLink(entry, hash); failure != Failure::None) {
                Fail(index, failure);
            }
        }
    }
}

Failure Listing::State::HashLink(Entry& entry, Sha256& hash) const
{
    const fs::path path = root / PathOf(entry);
    std::error_code code;
    const fs::path target = fs::read_symlink(path, code);
    if (code) {
        return Failure::CannotReadLink;
    }
    const fs::path resolved = fs::weakly_canonical(path.parent_path() / target, code);
    if (target.is_absolute() || code || !IsInside(root, resolved)) {
        return Failure::LinkLeaves;
    }
    if (!hash.Start() || !hash.Update(target.native().data(), target.native().size()) || !hash.Finish(entry.digest)) {
        return Failure::CannotReadLink;
    }
    return Failure::None;
}

// Waits for the hashing threads; the reason the bundle cannot be listed, if
// any: the walk's, else the first failed entry's in path order.
util::VoidOrError Listing::State::Wait()
{
    threads.clear();
    if (error) {
        return util::MakeError(*error);
    }
    if (firstFailure.load() < entries.size()) {
        return util::MakeError(FailureMessage(entries[firstFailure.load()]));
    }
    return util::Success();
}

std::string Listing::State::FailureMessage(const Entry& entry) const
{
    const std::string path(PathOf(entry));
    switch (entry.failure) {
    case Failure::UnsupportedType:
        return "unsupported file type: " + path;
    case Failure::CannotReadLink:
        return "cannot read link " + path;
    case Failure::LinkLeaves:
        return "link leaves the bundle: " + path;
    case Failure::None:
    case Failure::CannotRead:
        break;
    }
    return "cannot read " + path;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";
// "<kind> <64 hex digits> ", the start of an entry's line.
constexpr std::size_t kLineHead = 2 + 2 * kDigestSize + 1;

void WriteLineHead(const Entry& entry, char* out)
{
    *out++ = static_cast<char>(entry.kind);
    *out++ = ' ';
    for (const unsigned char byte : entry.digest) {
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 0xf];
    }
    *out = ' ';
}

}  // namespace

std::string Listing::State::Text() const
{
    std::size_t length = 0;
    for (const Entry& entry : entries) {
        length += kLineHead + entry.length + 1;
    }
    std::string list(length, '\0');
    char* out = list.data();
    for (const Entry& entry : entries) {
        WriteLineHead(entry, out);
        out += kLineHead;
        std::memcpy(out, CPathOf(entry), entry.length);
        out += entry.length;
        *out++ = '\n';
    }
    return list;
}

Listing::Listing(const fs::path& bundle) : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.bundle = bundle;
    std::error_code code;
    state.root = fs::canonical(bundle, code);
    if (code || !fs::is_directory(state.root, code)) {
        state.error = "not a bundle folder: " + bundle.string();
        return;
    }
    state.rootFd = open(state.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.rootFd < 0) {
        state.error = "cannot list " + bundle.string() + ": " + std::generic_category().message(errno);
        return;
    }
    if (auto walked = state.Walk(); walked.has_error()) {
        state.error = walked.get_error();
        return;
    }
    std::sort(state.entries.begin(), state.entries.end(),
        [&state](const Entry& a, const Entry& b) { return state.PathOf(a) < state.PathOf(b); });
    for (std::size_t index = 0; index < state.entries.size(); ++index) {
        (state.entries[index].kind == Kind::File ? state.files : state.others).push_back(index);
    }
    state.firstFailure = state.entries.size();

    // Everything the hashing threads use is made here, on the heap of the
    // calling thread.
    state.md.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    const std::size_t wanted = std::min<std::size_t>({state.files.size(), UsableCores(), kMaxHashThreads});
    for (std::size_t t = 0; t < wanted + 1; ++t) {
        state.hashes.push_back(std::make_unique<Sha256>(state.md.get()));
    }
    state.threads.reserve(wanted);
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            state.threads.emplace_back([&state, &hash = *state.hashes[t]] {
                std::array<char, kReadBufferSize> buffer;
                state.HashFiles(hash, buffer.data());
            });
        } catch (const std::system_error&) {
            // Fewer threads only make the listing slower.
            break;
        }
    }
    if (state.threads.empty() && !state.files.empty()) {
        const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
        state.HashFiles(*state.hashes.back(), buffer.get());
    }
    state.HashLinksAndOthers(*state.hashes.back());
}

Listing::~Listing() = default;

util::ValueOrError<std::string> Listing::Text()
{
    if (auto waited = m_state->Wait(); waited.has_error()) {
        return util::MakeError(waited.get_error());
    }
    return m_state->Text();
}

namespace {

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
// held, as views into `actual` (sorted by path, as the listing gives it), so
// the stored list costs no memory beyond itself however many lines it has.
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

util::VoidOrError Listing::Matches(std::string_view stored)
{
    if (auto waited = m_state->Wait(); waited.has_error()) {
        return util::MakeError(waited.get_error());
    }
    // Line by line against the stored text, without writing the list out
    // unless they differ.
    std::string_view rest = stored;
    std::array<char, kLineHead> head;
    bool same = true;
    for (const Entry& entry : m_state->entries) {
        WriteLineHead(entry, head.data());
        const std::string_view path = m_state->PathOf(entry);
        if (rest.size() < kLineHead + path.size() + 1 ||
            rest.substr(0, kLineHead) != std::string_view(head.data(), kLineHead) ||
            rest.substr(kLineHead, path.size()) != path || rest[kLineHead + path.size()] != '\n') {
            same = false;
            break;
        }
        rest.remove_prefix(kLineHead + path.size() + 1);
    }
    if (same && rest.empty()) {
        return util::Success();
    }
    return util::MakeError(FirstDifference(stored, m_state->Text()));
}

util::ValueOrError<std::string> Make(const fs::path& bundle)
{
    return Listing(bundle).Text();
}

}  // namespace Platform::CodeSigning::CodeResources
