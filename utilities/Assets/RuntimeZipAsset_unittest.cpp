/*
 * Runs IsRuntimeZipAsset against a local test server whose "/head" replies take their length and
 * type from the query. Each test compares the result or the exact error, and the log lines show
 * which of the two checks decided. The fixture holds the server as a member, so each test gets its
 * own.
 */
#include "Assets/RuntimeZipAsset.h"

#include <gtest/gtest.h>

#include "ReleaseServer.h"
#include "TestLog.h"

namespace Assets {
namespace {

class RuntimeZipAssetTest : public ::testing::Test {
protected:
    TestSupport::ReleaseServer server;
};

TEST_F(RuntimeZipAssetTest, AnAssetThatIsNotThereIsAnError)
{
    TestSupport::TestLog log;
    const GURL url(server.HttpUrl("/status/404"));
    const auto result = IsRuntimeZipAsset(url);
    ASSERT_TRUE(result.has_error());
    // The wording "the asset" and the client's reason show that the 404 arrives as a failed
    // request, before the function's own status test.
    EXPECT_EQ(result.get_error(), "Unable to find the asset at '" + url.spec() + "': Unhandled HTTP status code: 404");
    // The function returns before it weighs size or type, so none of those log lines may appear.
    for (const std::string& message : log.Messages()) {
        EXPECT_FALSE(message.starts_with("VERBOSE")) << message;
    }
}

TEST_F(RuntimeZipAssetTest, SizeOrContentTypeDecide)
{
    // Begins with the quote that closes the URL, because it is appended right after the '@'
    // placeholder.
    const std::string small = "' is smaller than expected; checking content type";
    struct Case {
        std::string query;
        bool isZip;
        std::vector<std::string> lines;  // after "VERBOSE | Content"
    };
    // '@' stands for the request URL. The first two cases sit on either side of the size bound:
    // 41943040 is enough despite text/html, while 41943039 has to go on to its type. A refused
    // type, as in the text/html case of length 10, logs nothing after the "smaller than expected"
    // line.
    const Case cases[] = {
        {"length=41943040&type=text/html", true,
            {" at '@' is at least the expected size of a ZIP archive; assuming it's a valid ZIP archive"}},
        {"length=41943039&type=application/zip", true,
            {" at '@" + small, " at '@' is of type application/zip; assuming it's a valid ZIP archive"}},
        {"type=application/zip;%20charset=utf-8", true,
            {" at '@" + small, " at '@' is of type application/zip; charset=utf-8; assuming it's a valid ZIP archive"}},
        {"length=10&type=Application/Zip", false, {" at '@" + small}},
        {"length=10&type=text/plain", true,
            {" at '@" + small, " at '@' is of type text/plain; assuming it's a valid ZIP archive"}},
        {"length=10&type=application/octet-stream", true,
            {" at '@" + small, " at '@' is of type application/octet-stream; assuming it's a valid ZIP archive"}},
        {"length=10&type=text/html", false, {" at '@" + small}},
        {"", false, {" at '@" + small, " type unknown for '@'"}},
        // A length that is not a number counts as absent, even when it
        // begins with one that is large enough.
        {"length=41943040abc&type=text/html", false, {" at '@" + small}},
        {"length=12%20bytes", false, {" at '@" + small, " type unknown for '@'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        TestSupport::TestLog log;
        const GURL url(server.HttpUrl("/head?" + c.query));
        const auto result = IsRuntimeZipAsset(url);
        ASSERT_TRUE(result.has_value()) << result.get_error();
        EXPECT_EQ(result.get_value(), c.isZip);

        // Other categories are left out, so the comparison does not depend on what else is logged
        // during the request.
        std::vector<std::string> verbose;
        for (const std::string& message : log.Messages()) {
            if (message.starts_with("VERBOSE | ")) {
                verbose.push_back(message);
            }
        }
        std::vector<std::string> expected;
        // Taken by value because the placeholder is replaced in the line while the case itself is
        // const.
        for (std::string line : c.lines) {
            // Each line needs an '@': without one, find gives npos and replace throws
            // std::out_of_range.
            line.replace(line.find('@'), 1, url.spec());
            if (line.find('@') != std::string::npos) {
                line.replace(line.find('@'), 1, url.spec());
            }
            expected.push_back("VERBOSE | Content" + line);
        }
        EXPECT_EQ(verbose, expected);
    }
}

// The HTTP client refuses a reply whose length does not even begin with a
// digit, before any header reaches the check.
TEST_F(RuntimeZipAssetTest, ALengthWithoutDigitsIsAnError)
{
    // The type alone would be accepted, so the error shows that the bad length stops the request
    // first; compare "12 bytes" above, which merely counts as no length.
    const GURL url(server.HttpUrl("/head?length=abc&type=application/zip"));
    const auto result = IsRuntimeZipAsset(url);
    ASSERT_TRUE(result.has_error());
    EXPECT_EQ(
        result.get_error(), "Unable to find the asset at '" + url.spec() + "': Invalid Content-Length: value (-1011)");
}

}  // namespace
}  // namespace Assets
