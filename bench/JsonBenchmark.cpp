// Reading and writing a manifest-like JSON document (1.05 MB compact, about
// 1.8 MB pretty): a startup application, a runtime section and a long list
// of app assets with strings (some non-ASCII), integers, doubles, booleans
// and nested objects. Both readers read the same UTF-8 bytes, as a file or a
// response body holds them; ours turns them into wide text first, as the
// program does. nlohmann-json reads and writes the same document in the same
// process as the peer to measure against.
//
// Each benchmark checks, once and outside its timed loop, that what it times
// does its work: a read must give back the document the text was made from,
// and a written text must read back to the document it was written from. A
// failed check turns the row into an error instead of a time.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "Utils/Base/QelValue.h"
#include "Utils/Base/StringUtil.h"

namespace {

using Base::QelValue;
using Dict = QelValue::Dict;
using List = QelValue::List;

constexpr std::size_t kTargetSize = 1024 * 1024;

Dict Asset(int index)
{
    const std::wstring name = L"asset-" + std::to_wstring(index);
    return Dict()
        .Set(L"alias", name)
        .Set(L"src", L"https://cdn.example.com/apps/demo/assets/" + name + L".zip")
        .Set(L"version", L"1.2." + std::to_wstring(index))
        .Set(L"target", name + L"/bin/tool")
        .Set(L"args", L"--mode=fast --label=\"caf\u00e9 \u2603\"")
        .Set(L"size", 1048576 + index)
        .Set(L"ratio", 0.25 * index)
        .Set(L"mandatory", index % 2 == 0)
        .Set(L"platforms", List().Append(L"mac").Append(L"linux"));
}

Dict Manifest()
{
    Dict manifest = Dict()
                        .Set(L"licenseKey", L"00000000-0000-0000-0000-000000000000")
                        .Set(L"startup_app",
                            Dict()
                                .Set(L"name", L"Demo")
                                .Set(L"uuid", L"demo-app")
                                .Set(L"url", L"https://apps.example.com/demo/index.html")
                                .Set(L"autoShow", true)
                                .Set(L"defaultWidth", 1280)
                                .Set(L"defaultHeight", 800)
                                .Set(L"opacity", 0.95))
                        .Set(L"runtime",
                            Dict()
                                .Set(L"version", L"stable")
                                .Set(L"arguments", L"--enable-logging --v=1")
                                .Set(L"securityRealm", L"demo-realm"));
    List* assets = manifest.EnsureList(L"appAssets");
    for (int index = 0; Base::WriteJson(manifest).size() < kTargetSize; ++index) {
        for (int batch = 0; batch < 100; ++batch) {
            assets->Append(Asset(index * 100 + batch));
        }
    }
    return manifest;
}

// Made on first use; every benchmark asks for its text before its timed loop.
const Dict& Document()
{
    static const Dict document = Manifest();
    return document;
}

// Reads the text with the peer; a discarded value when it is not JSON.
nlohmann::json ReadNlohmann(const std::string& text)
{
    return nlohmann::json::parse(text, nullptr, false);
}

// The text every reader reads, as files and response bodies hold it: UTF-8
// bytes, pretty-printed, with non-ASCII characters as themselves. Empty when
// our writer's text is not JSON, which every benchmark's check then refuses.
const std::string& Utf8Text()
{
    static const std::string text = [] {
        const nlohmann::json document = ReadNlohmann(WideToUTF8(Base::WriteJson(Document(), true)));
        return document.is_discarded() ? std::string() : document.dump(4, ' ', false);
    }();
    return text;
}

// Ours, as every reader of a file or a body reads: the bytes turned into the
// program's wide text, then read.
util::ValueOrError<Dict> Read(const std::string& text)
{
    return Base::ParseJsonDict(UTF8ToWide(text));
}

// Marks the benchmark failed, with `what`, unless `holds`; answers `holds`.
bool Check(benchmark::State& state, bool holds, const char* what)
{
    if (!holds) {
        state.SkipWithError(what);
    }
    return holds;
}

bool ReadsBack(const std::wstring& text, const Dict& document)
{
    const util::ValueOrError<Dict> read = Base::ParseJsonDict(text);
    return read.has_value() && read.get_value() == document;
}

// Reading includes turning the bytes into the program's wide text, as every
// reader of a file or a body does.
void BM_ReadManifest(benchmark::State& state)
{
    const std::string& text = Utf8Text();
    const util::ValueOrError<Dict> read = Read(text);
    if (!Check(state, read.has_value(), "the manifest did not read") ||
        !Check(state, read.get_value() == Document(), "the manifest read as another document")) {
        return;
    }
    for (auto _ : state) {
        auto parsed = Read(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMillisecond);

// Each side writes the document it read from the same text, so that both
// trees are laid out in memory by their own readers.
void BM_WriteManifest(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    const util::ValueOrError<Dict> read = Read(Utf8Text());
    if (!Check(state, read.has_value(), "the manifest did not read") ||
        !Check(state, ReadsBack(Base::WriteJson(read.get_value(), pretty), read.get_value()),
            "the written text did not read back to the same document")) {
        return;
    }
    const Dict& document = read.get_value();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::wstring text = Base::WriteJson(document, pretty);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(pretty ? "pretty" : "compact");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteManifest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer reads the same bytes.
void BM_ReadManifestNlohmann(benchmark::State& state)
{
    const std::string& text = Utf8Text();
    if (!Check(state, !ReadNlohmann(text).is_discarded(), "the manifest did not read")) {
        return;
    }
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadManifestNlohmann)->Unit(benchmark::kMillisecond);

// The peer writes the document it read, escaping non-ASCII as we do.
void BM_WriteManifestNlohmann(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    const nlohmann::json document = ReadNlohmann(Utf8Text());
    if (!Check(state, !document.is_discarded(), "the manifest did not read")) {
        return;
    }
    const nlohmann::json written = ReadNlohmann(document.dump(pretty ? 4 : -1, ' ', true));
    if (!Check(state, !written.is_discarded() && written == document,
            "the written text did not read back to the same document")) {
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = document.dump(pretty ? 4 : -1, ' ', true);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(pretty ? "pretty" : "compact");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteManifestNlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
