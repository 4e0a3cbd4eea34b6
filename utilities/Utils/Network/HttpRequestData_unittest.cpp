/*
 * Checks the header map, the enum texts, the request makers and the dictionary forms, all without
 * sending anything. The tests of the makers build descriptions from one URL and compare the body
 * text exactly. A multipart body is random only in its boundary, so BoundaryOf reads that back
 * from the content-type header and the expected text is assembled around it. Where a rule is about
 * warnings or asserts, a TestLog or an AssertRecorder must exist before the call it observes.
 */
#include "Utils/Network/HttpRequestData.h"

#include <gtest/gtest.h>

#include <fstream>

#include "AssertRecorder.h"
#include "TempFolder.h"
#include "TestLog.h"

namespace Utils::Network {
namespace {

const GURL kUrl("https://example.com/upload");

TEST(HttpHeadersMapTest, NamesAreLowerCasedAndRepeatedValuesJoined)
{
    HttpHeadersMap headers;
    headers.Add(L"Content-Type", L"a");
    headers.Add(L"content-type", L"b");
    ASSERT_EQ(headers.size(), 1u);
    // The stored key is the folded name, which is why the lookup below succeeds in yet another
    // case.
    EXPECT_EQ(headers.begin()->first, L"content-type");
    EXPECT_EQ(headers.Get(L"CONTENT-TYPE"), L"a, b");
    EXPECT_EQ(headers.Get(L"missing"), std::nullopt);
}

TEST(HttpHeadersMapTest, GetAsIntWarnsOnlyForAValueThatIsNotANumber)
{
    TestSupport::TestLog log;
    HttpHeadersMap headers;
    headers.Add(L"content-length", L"12x");
    headers.Add(L"x-count", L"-42");
    EXPECT_EQ(headers.GetAsInt(L"X-Count"), -42);
    EXPECT_EQ(headers.GetAsInt(L"missing"), std::nullopt);
    EXPECT_TRUE(log.Messages().empty());
    // "12x" is refused as a whole rather than read as 12. The warning quotes the name as the
    // caller spelled it, not the lower-case key.
    EXPECT_EQ(headers.GetAsInt(L"Content-Length"), std::nullopt);
    EXPECT_EQ(
        log.Messages(), std::vector<std::string>{"NETWORK | Unable to parse header 'Content-Length' as int: '12x'."});
}

TEST(HttpTypesTest, TextsAndParsing)
{
    EXPECT_EQ(HttpMethodToString(HttpMethod::HEAD), "HEAD");
    EXPECT_EQ(HttpMethodFromString("POST"), HttpMethod::POST);
    // Matching is exact: neither another case nor a trailing space is forgiven.
    EXPECT_EQ(HttpMethodFromString("get"), std::nullopt);
    EXPECT_EQ(HttpMethodFromString("GET "), std::nullopt);
    EXPECT_EQ(ContentTypeToString(ContentType::FormUrlEncoded), "application/x-www-form-urlencoded");
    EXPECT_EQ(SecurityFailureToString(SecurityFailure::Redirect), "Redirect");

    TestSupport::AssertRecorder asserts;
    // 7 is no enumerator of either type. Each call answers an empty text and reports one assert,
    // so index 1 below belongs to the content type.
    EXPECT_EQ(HttpMethodToString(static_cast<HttpMethod>(7)), "");
    EXPECT_EQ(ContentTypeToString(static_cast<ContentType>(7)), "");
    ASSERT_EQ(asserts.Reports().size(), 2u);
    EXPECT_EQ(asserts.Reports()[1].message, L"Unknown content type");
}

TEST(HttpRequestDataTest, EqualityIgnoresTheBody)
{
    // The bodies are "a=1" and "a=2" under the same content-type header, so nothing but the body
    // differs.
    HttpRequestData a = MakePostRequestData(kUrl, {{"a", "1"}}, {});
    HttpRequestData b = MakePostRequestData(kUrl, {{"a", "2"}}, {});
    EXPECT_EQ(a, b);
    b.AddHeader(L"X-Extra", L"1");
    EXPECT_NE(a, b);
    EXPECT_NE(MakeGetRequestData(kUrl), MakeHeadRequestData(kUrl));
}

TEST(HttpRequestDataTest, PostWithoutFieldsOrFilesHasNoBody)
{
    const HttpRequestData data = MakePostRequestData(kUrl, {}, {});
    EXPECT_EQ(data.method, HttpMethod::POST);
    // The body is absent, not an empty string, and so there is no content-type to declare either.
    EXPECT_FALSE(data.body.has_value());
    EXPECT_TRUE(data.headers.empty());
}

TEST(HttpRequestDataTest, FormFieldsAreUrlEncoded)
{
    // A space becomes %20, not a plus sign, and the two UTF-8 bytes of U+00E9 are escaped one by
    // one. Escaping & and = in the value keeps them from being read as separators.
    const HttpRequestData one = MakePostRequestData(kUrl, {{"a b", "x&y=\xC3\xA9"}}, {});
    EXPECT_EQ(one.body, "a%20b=x%26y%3D%C3%A9");
    EXPECT_EQ(one.headers.Get(L"content-type"), L"application/x-www-form-urlencoded");

    const HttpRequestData two = MakePostRequestData(kUrl, {{"a", "1"}, {"b", "2"}}, {});
    // The fields come from an unordered map, so both orders are correct.
    EXPECT_TRUE(two.body == "a=1&b=2" || two.body == "b=2&a=1") << *two.body;
}

std::string BoundaryOf(const HttpRequestData& data)
{
    const std::wstring type = data.headers.Get(L"content-type").value_or(L"");
    const std::wstring prefix = L"multipart/form-data; boundary=";
    EXPECT_EQ(type.substr(0, prefix.size()), prefix);
    // Narrowing character by character loses nothing, because a UUID is plain ASCII.
    return std::string(type.begin() + prefix.size(), type.end());
}

TEST(HttpRequestDataTest, MultipartBodyLayout)
{
    // The content is given, so the path is never opened and need not exist; it only supplies the
    // file name "app.zip".
    const HttpRequestData data = MakePostRequestData(
        kUrl, {{"a", "1"}}, {RequestBodyFileParam(ContentType::TextPlain, "/no/such/dir/app.zip", "logFile", "X")});
    const std::string boundary = BoundaryOf(data);
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(boundary.size(), 36u);
    const std::string expected = "--" + boundary +
        "\r\n"
        "Content-Disposition: form-data; name=\"a\"\r\n"
        "\r\n"
        "1\r\n--" +
        boundary +
        "\r\n"
        "Content-Disposition: form-data; name=\"logFile\"; filename=\"app.zip\"\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "X\r\n--" +
        boundary + "--";
    // Each part ends in CRLF before the next delimiter, and the last delimiter is closed by two
    // more hyphens.
    EXPECT_EQ(data.body, expected);
    EXPECT_NE(BoundaryOf(MakePostRequestData(kUrl, {}, {RequestBodyFileParam({}, "a", "", "X")})), boundary);
}

TEST(HttpRequestDataTest, FilePartReadFromItsPathIsSentByteForByteUnderTheDefaultName)
{
    TestSupport::TempFolder folder;
    // The length is passed because the literal holds a zero byte, at which the constructor without
    // a length would stop.
    const std::string bytes("PK\x03\x04\x00\xff\xc3\xa9 end", 12);
    const std::string path = (folder.Path() / "logs.zip").string();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the request reads them.
    std::ofstream(path, std::ios::binary) << bytes;

    const HttpRequestData data =
        MakePostRequestData(kUrl, {}, {RequestBodyFileParam(ContentType::TextPlain, path, "", "")});
    const std::string boundary = BoundaryOf(data);
    EXPECT_EQ(data.body,
        "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"logs\"; filename=\"logs.zip\"\r\n"
            "Content-Type: text/plain\r\n\r\n" +
            bytes + "\r\n--" + boundary + "--");
}

TEST(HttpRequestDataTest, PartsThatCannotBeWrittenSafelyOrReadAreLeftOut)
{
    TestSupport::TestLog log;
    const HttpRequestData data = MakePostRequestData(kUrl, {{"bad\"name", "v"}},
        {RequestBodyFileParam({}, "/no/such/file.txt", "missing", ""),
            RequestBodyFileParam({}, "/tmp/evil\r\nX-Injected: 1", "f", "content"),
            RequestBodyFileParam({}, "/tmp/a.txt", "x\"; filename=\"other", "content")});
    // All four parts are dropped, which leaves only the closing delimiter. The body is still
    // multipart because file parts were given.
    EXPECT_EQ(data.body, "--" + BoundaryOf(data) + "--");
    const std::vector<std::string> messages = log.Messages();
    // One warning for each part left out, the form field first and then the files in their order.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "NETWORK | Leaving out a form field whose name holds CR, LF or a double quote");
    EXPECT_EQ(messages[1].rfind("NETWORK | Failed to get file content: ", 0), 0u) << messages[1];
}

TEST(HttpRequestDataTest, DictForms)
{
    HttpRequestData request = MakePostRequestData(kUrl, {{"a", "1"}}, {});
    const Base::QelValue::Dict requestDict = RequestDataToDict(request);
    EXPECT_EQ(*requestDict.FindString(L"method"), L"POST");
    EXPECT_EQ(*requestDict.FindString(L"url"), L"https://example.com/upload");
    EXPECT_EQ(*requestDict.FindString(L"request_body"), L"a=1");
    EXPECT_EQ(*requestDict.FindDict(L"headers")->FindString(L"content-type"), L"application/x-www-form-urlencoded");
    // The key is present with a NONE value rather than missing, so Find can be dereferenced.
    EXPECT_TRUE(
        RequestDataToDict(MakeGetRequestData(kUrl)).Find(L"request_body")->type() == Base::QelValue::Type::NONE);
    HttpRequestData binary = MakePostRequestData(kUrl);
    binary.body = "\x1f\x8b\xff!";
    // 0x1f is valid UTF-8 by itself; 0x8b is a stray continuation byte and 0xff never occurs in
    // UTF-8, so each becomes one U+FFFD.
    EXPECT_EQ(*RequestDataToDict(binary).FindString(L"request_body"), L"\x1f\ufffd\ufffd!");

    HttpResponseData response;
    EXPECT_TRUE(ResponseDataToDict(response).Find(L"http_status_code")->type() == Base::QelValue::Type::NONE);
    response.statusCode = 200;
    response.body = L"ok";
    const Base::QelValue::Dict responseDict = ResponseDataToDict(response);
    EXPECT_EQ(responseDict.FindInt(L"http_status_code"), 200);
    EXPECT_EQ(*responseDict.FindString(L"body"), L"ok");
}

}  // namespace
}  // namespace Utils::Network
