#include "platform/CodeSigning/CodeResources.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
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

class Sha256Hex {
public:
    Sha256Hex() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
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

std::optional<std::string> HashFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Sha256Hex hash;
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        hash.Update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return hash.Finish();
}

bool IsInside(const fs::path& root, const fs::path& path)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

util::ValueOrError<std::string> EntryLine(const fs::path& root, const fs::path& path, const std::string& relative)
{
    struct stat info { };
    if (lstat(path.c_str(), &info) != 0) {
        return util::MakeError("cannot read " + relative);
    }
    if (S_ISLNK(info.st_mode)) {
        std::error_code code;
        const fs::path target = fs::read_symlink(path, code);
        if (code) {
            return util::MakeError("cannot read link " + relative);
        }
        const fs::path resolved = fs::weakly_canonical(path.parent_path() / target, code);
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
    std::optional<std::string> digest = HashFile(path);
    if (!digest) {
        return util::MakeError("cannot read " + relative);
    }
    const char kind = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? 'x' : 'f';
    return std::string(1, kind) + " " + *digest + " " + relative + "\n";
}

// The line of each entry, in the entries' order. The files are hashed on a
// few threads that each take the next entry not yet taken; once an entry
// fails, later ones are left unread (their slots stay empty errors), so the
// first failure in the order is the one a walk in that order meets. Every
// slot is written by one thread and read only after all have been joined.
std::vector<util::ValueOrError<std::string>> EntryLines(
    const fs::path& root, const std::vector<std::pair<std::string, fs::path>>& entries)
{
    std::vector<util::ValueOrError<std::string>> lines(entries.size(), util::MakeError(std::string()));
    std::atomic<size_t> next{0};
    std::atomic<size_t> firstFailure{entries.size()};
    const auto work = [&] {
        for (size_t i = next++; i < entries.size() && i < firstFailure; i = next++) {
            lines[i] = EntryLine(root, entries[i].second, entries[i].first);
            if (lines[i].has_error()) {
                size_t known = firstFailure;
                while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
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
    std::vector<std::pair<std::string, fs::path>> entries;
    for (auto it = fs::recursive_directory_iterator(root, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (relative == kResourcesPath || relative == kSignaturePath) {
            continue;
        }
        if (relative.find('\n') != std::string::npos) {
            return util::MakeError("a path holds a line break: " + relative);
        }
        if (!it->is_symlink(code) && it->is_directory(code)) {
            continue;
        }
        entries.emplace_back(relative, it->path());
    }
    if (code) {
        return util::MakeError("cannot list " + bundle.string() + ": " + code.message());
    }
    std::sort(entries.begin(), entries.end());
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
