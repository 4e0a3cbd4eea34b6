#include "platform/CodeSigning/CodeResources.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Platform::CodeSigning::CodeResources {

namespace {

namespace fs = std::filesystem;

// The most threads a listing hashes files on, the calling one included.
constexpr unsigned kMaxHashThreads = 16;
// The block a file is read in.
constexpr size_t kBlockSize = 512 * 1024;

// SHA-256, the method looked up once for the process.
const EVP_MD* Sha256()
{
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method != nullptr ? method : EVP_sha256();
}

class Sha256Hex {
public:
    Sha256Hex() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, Sha256(), nullptr); }
    ~Sha256Hex() { EVP_MD_CTX_free(m_ctx); }
    Sha256Hex(const Sha256Hex&) = delete;
    Sha256Hex& operator=(const Sha256Hex&) = delete;

    void Update(const char* data, size_t length) { EVP_DigestUpdate(m_ctx, data, length); }
    std::string Finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx, digest, &length);
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += kHex[digest[i] >> 4];
            text += kHex[digest[i] & 0xf];
        }
        return text;
    }

private:
    EVP_MD_CTX* m_ctx;
};

// Memory for reading files into, given back to the system when the object
// goes rather than kept by the allocator for the rest of the process.
class Block {
public:
    Block() : m_data(mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (m_data == MAP_FAILED) {
            throw std::bad_alloc();
        }
    }
    ~Block() { munmap(m_data, kBlockSize); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    char* Data() const { return static_cast<char*>(m_data); }
    static constexpr size_t Size() { return kBlockSize; }

private:
    void* m_data;
};

// A file descriptor closed when the object goes.
class OpenFile {
public:
    explicit OpenFile(const fs::path& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) { }
    ~OpenFile()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // What read(2) returns, retried when interrupted.
    ssize_t Read(char* data, size_t size) const
    {
        ssize_t length = 0;
        do {
            length = read(m_fd, data, size);
        } while (length < 0 && errno == EINTR);
        return length;
    }

private:
    int m_fd;
};

// Hashes the rest of the file, reading it on the calling thread.
bool HashReading(const OpenFile& file, Sha256Hex& hash, const Block& buffer)
{
    for (;;) {
        const ssize_t length = file.Read(buffer.Data(), Block::Size());
        if (length <= 0) {
            return length == 0;
        }
        hash.Update(buffer.Data(), static_cast<size_t>(length));
    }
}

// An entry of the bundle, found by the walk, described by lstat(2) before
// it is hashed.
struct Entry {
    std::string relative;
    fs::path path;
    std::optional<struct stat> info;
};

bool IsInside(const fs::path& root, const fs::path& path)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// The entry's line; files are read through buffer.
util::ValueOrError<std::string> EntryLine(const fs::path& root, const Entry& entry, const Block& buffer)
{
    const std::string& relative = entry.relative;
    if (!entry.info) {
        return util::MakeError("cannot read " + relative);
    }
    const struct stat& info = *entry.info;
    if (S_ISLNK(info.st_mode)) {
        std::error_code code;
        const fs::path target = fs::read_symlink(entry.path, code);
        if (code) {
            return util::MakeError("cannot read link " + relative);
        }
        const fs::path resolved = fs::weakly_canonical(entry.path.parent_path() / target, code);
        if (target.is_absolute() || code || !IsInside(root, resolved)) {
            return util::MakeError("link leaves the bundle: " + relative);
        }
        Sha256Hex hash;
        hash.Update(target.native().data(), target.native().size());
        return "l " + hash.Finish() + " " + relative + "\n";
    }
    if (!S_ISREG(info.st_mode)) {
        return util::MakeError("unsupported file type: " + relative);
    }
    const OpenFile file(entry.path);
    Sha256Hex hash;
    const bool hashed = file.IsOpen() && HashReading(file, hash, buffer);
    if (!hashed) {
        return util::MakeError("cannot read " + relative);
    }
    const char kind = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? 'x' : 'f';
    return std::string(1, kind) + " " + hash.Finish() + " " + relative + "\n";
}

// The cores this process may run on, at least 1.
size_t UsableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<size_t>(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work on up to `count` threads, the calling one included, and
// returns when every one has returned.
void RunOnThreads(size_t count, const std::function<void()>& work)
{
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < count; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads only make the listing slower.
            break;
        }
    }
    work();
}

// The line of each entry, in the entries' order. A few threads first
// describe the entries, then hash them, each taking the largest not yet
// taken, so that the largest files start first and the listing takes
// little longer than the largest file.
// Once an entry fails, the entries after it in the order are left unread
// (their slots stay empty errors) and the ones before it are still
// hashed, so the first failure in the order is the one a walk in that
// order meets. Every slot is written by one thread and read only after
// all have been joined.
std::vector<util::ValueOrError<std::string>> EntryLines(const fs::path& root, std::vector<Entry>& entries)
{
    const size_t threads = std::min<size_t>({entries.size(), UsableCores(), kMaxHashThreads});
    std::atomic<size_t> next{0};
    RunOnThreads(threads, [&] {
        for (size_t i = next++; i < entries.size(); i = next++) {
            struct stat info { };
            if (lstat(entries[i].path.c_str(), &info) == 0) {
                entries[i].info = info;
            }
        }
    });

    const auto size = [&](size_t i) {
        const std::optional<struct stat>& info = entries[i].info;
        return info && S_ISREG(info->st_mode) ? info->st_size : off_t{0};
    };
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(
        order.begin(), order.end(), [&](size_t a, size_t b) { return size(a) != size(b) ? size(a) > size(b) : a < b; });

    std::vector<util::ValueOrError<std::string>> lines(entries.size(), util::MakeError(std::string()));
    std::atomic<size_t> firstFailure{entries.size()};
    next = 0;
    RunOnThreads(threads, [&] {
        const Block buffer;
        for (size_t k = next++; k < order.size(); k = next++) {
            const size_t i = order[k];
            if (i > firstFailure) {
                continue;
            }
            lines[i] = EntryLine(root, entries[i], buffer);
            if (lines[i].has_error()) {
                size_t known = firstFailure;
                while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
                }
            }
        }
    });
    return lines;
}

// path -> the rest of its line, for describing differences.
std::map<std::string, std::string> ByPath(const std::string& list)
{
    std::map<std::string, std::string> entries;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) {
            entries[line.substr(second + 1)] = line.substr(0, second);
        }
    }
    return entries;
}

std::string FirstDifference(const std::string& stored, const std::string& actual)
{
    const auto storedEntries = ByPath(stored);
    const auto actualEntries = ByPath(actual);
    for (const auto& [path, kindAndHash] : actualEntries) {
        auto found = storedEntries.find(path);
        if (found == storedEntries.end()) {
            return "added: " + path;
        }
        if (found->second != kindAndHash) {
            return "modified: " + path;
        }
    }
    for (const auto& [path, kindAndHash] : storedEntries) {
        if (!actualEntries.contains(path)) {
            return "missing: " + path;
        }
    }
    return "the resource list is not in its canonical form";
}

}  // namespace

util::ValueOrError<std::string> Make(const fs::path& bundle)
{
    std::error_code code;
    const fs::path root = fs::canonical(bundle, code);
    if (code || !fs::is_directory(root, code)) {
        return util::MakeError("not a bundle folder: " + bundle.string());
    }
    // Every path the walk yields is root, a separator and the relative path.
    const size_t rootLength = root.native().size() + (root.native().ends_with('/') ? 0 : 1);
    std::vector<Entry> entries;
    for (auto it = fs::recursive_directory_iterator(root, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        std::string relative = it->path().native().substr(rootLength);
        if (relative == kResourcesPath || relative == kSignaturePath) {
            continue;
        }
        if (relative.find('\n') != std::string::npos) {
            return util::MakeError("a path holds a line break: " + relative);
        }
        if (!it->is_symlink(code) && it->is_directory(code)) {
            continue;
        }
        entries.push_back({std::move(relative), it->path(), std::nullopt});
    }
    if (code) {
        return util::MakeError("cannot list " + bundle.string() + ": " + code.message());
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    std::vector<util::ValueOrError<std::string>> lines = EntryLines(root, entries);
    std::string list;
    for (util::ValueOrError<std::string>& line : lines) {
        if (line.has_error()) {
            return std::move(line);
        }
        list += line.get_value();
    }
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
