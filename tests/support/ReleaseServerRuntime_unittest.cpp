// The local endpoint's runtime routes: channel answers in sequence, the
// archive by HEAD and GET, and each way an archive can be broken.

#include "FileText.h"
#include "ReleaseServer.h"
#include "TempFolder.h"
#include "platform/Http/HttpTransport.h"
#include "platform/Zip/Zip.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <optional>

namespace {

using Platform::HttpTransport;
using Kind = HttpTransport::ErrorKind;

// The version must match the one SetUp packs, or the requests find no archive.
constexpr const char* kArchivePath = "/rt/runtime/mac/x64/1.2.3.4";

// Header names are compared without regard to case, as HTTP requires. The first match wins, and
// nullopt tells a missing header from an empty one.
std::optional<std::string> Header(const HttpTransport::Response& response, const std::string& name)
{
    for (const auto& [key, value] : response.headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Each test gets its own endpoint and folders, so faults and channel answers do not leak between
// tests.
class ReleaseServerRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs after the members are built, so the server's folder exists. This is the only
        // file in m_folder when it is packed; later downloads land beside it.
        TestSupport::WriteFileText(m_folder.Path() / "content.txt", std::string(200000, 'r'));
        ASSERT_TRUE(
            Platform::Zip::Pack(m_folder.Path().string(), m_server.RuntimeArchivePath("rt", "1.2.3.4")).has_value());
    }

    HttpTransport::Outcome Perform(HttpTransport::Method method, const std::string& path)
    {
        return HttpTransport().Perform({method, m_server.HttpUrl(path), {}, {}});
    }

    // Read from disk at each call, as the reference for lengths and bodies.
    std::string Archive() const { return TestSupport::ReadFileText(m_server.RuntimeArchivePath("rt", "1.2.3.4")); }

    TestSupport::TempFolder m_folder;
    TestSupport::ReleaseServer m_server;
};

TEST_F(ReleaseServerRuntimeTest, ChannelAnswersInSequence)
{
    m_server.SetChannelAnswers("rt", "stable", {{200, " 1.2.3.4\n"}, {200, "1.2.3.5"}, {404, "gone"}});
    std::vector<std::pair<int, std::string>> answers;
    // Four requests meet three answers, so the fourth shows the last one repeated.
    for (int i = 0; i < 4; ++i) {
        const auto response = Perform(HttpTransport::Method::Get, "/rt/runtime/stable");
        ASSERT_TRUE(response.has_value()) << response.get_error().description;
        answers.emplace_back(response->status, response->body);
    }
    EXPECT_EQ(answers,
        (std::vector<std::pair<int, std::string>>{
            {200, " 1.2.3.4\n"}, {200, "1.2.3.5"}, {404, "gone"}, {404, "gone"}}));
    // Answers belong to a name and a channel together: another channel, or the same channel of
    // another name, has none.
    EXPECT_EQ(Perform(HttpTransport::Method::Get, "/rt/runtime/beta")->status, 404);
    EXPECT_EQ(Perform(HttpTransport::Method::Get, "/other/runtime/stable")->status, 404);
}

TEST_F(ReleaseServerRuntimeTest, ArchiveByHeadAndGet)
{
    // RuntimeArchivePath takes no architecture, so both routes must report the length of the same
    // file.
    for (const std::string arch : {"x64", "arm64"}) {
        const auto head = Perform(HttpTransport::Method::Head, "/rt/runtime/mac/" + arch + "/1.2.3.4");
        ASSERT_TRUE(head.has_value()) << head.get_error().description;
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(Header(head.get_value(), "Content-Type"), "application/zip");
        EXPECT_EQ(Header(head.get_value(), "Content-Length"), std::to_string(Archive().size()));
    }
    const auto download = HttpTransport().Download(
        {HttpTransport::Method::Get, m_server.HttpUrl(kArchivePath), {}, {}}, m_folder.Path() / "got.zip");
    ASSERT_TRUE(download.has_value()) << download.get_error().description;
    EXPECT_EQ(TestSupport::ReadFileText(m_folder.Path() / "got.zip"), Archive());
    // The name is known but no file exists for this version.
    EXPECT_EQ(Perform(HttpTransport::Method::Head, "/rt/runtime/mac/x64/9.9.9.9")->status, 404);
}

// Sets one fault after another on the same server and checks HEAD, then GET, then extraction where
// the download succeeds. A HEAD answers 200 under each of these faults, so only the later steps
// reveal most of them.
TEST_F(ReleaseServerRuntimeTest, Faults)
{
    struct Case {
        std::string fault;
        // The HEAD's type and length (nullopt: the archive's own length).
        std::string headType;
        std::optional<std::size_t> headLength;
        // The GET's download: its error kind, or its status and the
        // archive's extraction error when it came whole.
        std::optional<Kind> getError;
        // Stays 0 and unread in the cases that expect a transport error.
        int getStatus;
        std::optional<Platform::Zip::ErrorCode> unpackError;
    };
    const Case cases[] = {
        {"get-404", "application/zip", std::nullopt, std::nullopt, 404, std::nullopt},
        {"short", "application/zip", std::nullopt, Kind::ConnectionLost, 0, std::nullopt},
        {"stalled", "application/zip", std::nullopt, Kind::TimedOut, 0, std::nullopt},
        {"no-length", "application/zip", std::nullopt, std::nullopt, 200, std::nullopt},
        {"bad-zip", "application/zip", 65536, std::nullopt, 200, Platform::Zip::ErrorCode::OpenFailed},
        {"zip-slip", "application/zip", std::nullopt, std::nullopt, 200, Platform::Zip::ErrorCode::UnsafeEntry},
        {"not-archive", "text/html", 27, std::nullopt, 200, Platform::Zip::ErrorCode::OpenFailed},
    };
    HttpTransport::Options options;
    // The stalled download ends through the client's time-out, and one second keeps that wait
    // short. Only the GETs use these options.
    options.idleTimeout = std::chrono::seconds(1);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.fault);
        m_server.SetRuntimeFault("rt", item.fault);
        const auto head = Perform(HttpTransport::Method::Head, kArchivePath);
        ASSERT_TRUE(head.has_value()) << head.get_error().description;
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(Header(head.get_value(), "Content-Type"), item.headType);
        // The zip-slip archive is not the one SetUp packed, so its length is left unchecked. The
        // other cases without a fixed length must announce the packed archive's size, even where
        // the GET then delivers less.
        if (item.headLength) {
            EXPECT_EQ(Header(head.get_value(), "Content-Length"), std::to_string(*item.headLength));
        } else if (item.fault != "zip-slip") {
            EXPECT_EQ(Header(head.get_value(), "Content-Length"), std::to_string(Archive().size()));
        }

        // A file per fault keeps one case's leftovers out of the next.
        const std::filesystem::path file = m_folder.Path() / ("got-" + item.fault);
        const auto get =
            HttpTransport(options).Download({HttpTransport::Method::Get, m_server.HttpUrl(kArchivePath), {}, {}}, file);
        if (item.getError) {
            ASSERT_TRUE(get.has_error());
            EXPECT_EQ(get.get_error().kind, *item.getError);
            // After an error there is no response to inspect.
            continue;
        }
        ASSERT_TRUE(get.has_value()) << get.get_error().description;
        EXPECT_EQ(get->status, item.getStatus);
        // Leaving out the length must not cost any bytes, so the whole file is compared as well.
        if (item.fault == "no-length") {
            EXPECT_EQ(Header(get.get_value(), "Content-Length"), std::nullopt);
            EXPECT_EQ(TestSupport::ReadFileText(file), Archive());
        }
        // These downloads succeed as transfers; only extraction shows that the contents are bad.
        if (item.unpackError) {
            const auto unpacked = Platform::Zip::Extract(file.string(), (m_folder.Path() / "out").string(),
                {std::uint64_t{1} << 30, std::uint64_t{1} << 20, {}});
            ASSERT_TRUE(unpacked.has_error());
            EXPECT_EQ(unpacked.get_error().code, *item.unpackError);
            // An entry named "../escaped.txt" would land here, one level above the "out" folder.
            // The error alone would not prove that nothing was written first.
            EXPECT_FALSE(std::filesystem::exists(m_folder.Path() / "escaped.txt"));
        }
    }
    // Replacing the fault must bring the archive back without restarting the endpoint.
    m_server.SetRuntimeFault("rt", "");
    EXPECT_EQ(HttpTransport()
                  .Download({HttpTransport::Method::Get, m_server.HttpUrl(kArchivePath), {}, {}},
                      m_folder.Path() / "mended.zip")
                  ->status,
        200);
}

}  // namespace
