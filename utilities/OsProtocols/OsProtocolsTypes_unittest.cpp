/*
 * Tables of inputs and expected results pin down the URL helpers and the protocol-name and
 * manifest rules, down to the exact error texts, so a reworded message must be changed here too.
 * The validators stop at the first broken rule, and rows that break two rules at once therefore
 * fix the order of the checks. Each test stands alone; the scheme list is read by a single test,
 * which walks it word by word. Table loops stream the input into the failure message, since the
 * assertion's line is the same for every row.
 */
#include "OsProtocols/OsProtocolsTypes.h"

#include <cctype>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "AssertRecorder.h"

namespace {

// The registered schemes, separated by blanks.
constexpr const char* kIanaSchemes =
    "aaa aaas about acap acct acd acr adiumxtra adt afp afs aim amss android appdata apt ar ark at "
    "attachment aw barion bb beshare bitcoin bitcoincash blob bolo browserext cabal calculator callto "
    "cap cast casts chrome chrome-extension cid coap coap+tcp coap+ws coaps coaps+tcp coaps+ws "
    "com-eventbrite-attendee content content-type crid cstr cvs dab dat data dav dhttp diaspora dict did "
    "dis dlna-playcontainer dlna-playsingle dns dntp doi dpp drm drop dtmi dtn dvb dvx dweb ed2k eid "
    "elsi embedded ens ethereum example facetime fax feed feedready fido file filesystem finger "
    "first-run-pen-experience fish fm ftp fuchsia-pkg geo gg git gitoid gizmoproject go gopher graph grd "
    "gtalk h323 ham hcap hcp http https hxxp hxxps hydrazone hyper iax icap icon im imap info iotdisco "
    "ipfs ipn ipns ipp ipps irc irc6 ircs iris iris.beep iris.lwz iris.xpc iris.xpcs isostore itms "
    "jabber jar jms keyparc lastfm lbry ldap ldaps leaptofrogans lorawan lpa lvlt magnet mailserver "
    "mailto maps market matrix message microsoft.windows.camera microsoft.windows.camera.multipicker "
    "microsoft.windows.camera.picker mid mms modem mongodb moz ms-access ms-appinstaller "
    "ms-browser-extension ms-calculator ms-drive-to ms-enrollment ms-excel ms-eyecontrolspeech "
    "ms-gamebarservices ms-gamingoverlay ms-getoffice ms-help ms-infopath ms-inputapp "
    "ms-launchremotedesktop ms-lockscreencomponent-config ms-media-stream-id ms-meetnow "
    "ms-mixedrealitycapture ms-mobileplans ms-newsandinterests ms-officeapp ms-people ms-project "
    "ms-powerpoint ms-publisher ms-remotedesktop ms-remotedesktop-launch ms-restoretabcompanion "
    "ms-screenclip ms-screensketch ms-search ms-search-repair ms-secondary-screen-controller "
    "ms-secondary-screen-setup ms-settings ms-settings-airplanemode ms-settings-bluetooth "
    "ms-settings-camera ms-settings-cellular ms-settings-cloudstorage ms-settings-connectabledevices "
    "ms-settings-displays-topology ms-settings-emailandaccounts ms-settings-language "
    "ms-settings-location ms-settings-lock ms-settings-nfctransactions ms-settings-notifications "
    "ms-settings-power ms-settings-privacy ms-settings-proximity ms-settings-screenrotation "
    "ms-settings-wifi ms-settings-workplace ms-spd ms-stickers ms-sttoverlay ms-transit-to "
    "ms-useractivityset ms-virtualtouchpad ms-visio ms-walk-to ms-whiteboard ms-whiteboard-cmd ms-word "
    "msnim msrp msrps mss mt mtqp mumble mupdate mvn news nfs ni nih nntp notes num ocf oid onenote "
    "onenote-cmd opaquelocktoken openid openpgp4fpr otpauth p1 pack palm paparazzi payment payto pkcs11 "
    "platform pop pres prospero proxy pwid psyc pttp qb query quic-transport redis rediss reload res "
    "resource rmi rsync rtmfp rtmp rtsp rtsps rtspu sarif secondlife secret-token service session sftp "
    "sgn shc shttp sieve simpleledger simplex sip sips skype smb smp sms smtp snews snmp soap.beep "
    "soap.beeps soldat spiffe spotify ssb ssh starknet steam stun stuns submit svn swh swid swidpath tag "
    "taler teamspeak tel teliaeid telnet tftp things thismessage tip tn3270 tool turn turns tv udp "
    "unreal upt urn ut2004 uuid-in-package v-event vemmi ventrilo ves videotex vnc view-source vscode "
    "vscode-insiders vsls w3 wais web3 wcr webcal web+ap wifi wpid ws wss wtai wyciwyg xcon xcon-userid "
    "xfire xmlrpc.beep xmlrpc.beeps xmpp xri ymsgr z39.50 z39.50r z39.50s";

TEST(OsProtocolsTypesTest, IsLocalhostNamesOnlyTwoHosts)
{
    const struct {
        const char* url;
        bool localhost;
    } cases[] = {
        {"http://localhost/x", true},
        {"https://localhost:8443/x", true},
        {"http://127.0.0.1:8080/", true},
        {"http://LOCALHOST/", true},  // hosts are canonicalised to lower case
        {"http://[::1]/", false},
        {"http://127.0.0.2/", false},
        {"http://sub.localhost/", false},
        {"http://localhost.localdomain/", false},
        {"http://example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLocalhost(GURL(c.url)), c.localhost) << c.url;
    }
}

TEST(OsProtocolsTypesTest, ReencodeUriComponentGivesOneCanonicalEncoding)
{
    // Each row is decoded first and encoded afterwards, which is why "a b" and "a%20b" meet in
    // "a%20b". A "+" is not read as a blank: it stays a plus and leaves as "%2B". In "%zz" the
    // percent sign starts no valid escape, so it is itself escaped to "%25" and the letters follow
    // unchanged. The apostrophe is escaped although its neighbours "~!*()" are not.
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"a%20b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"%2b", "%2B"},
        {"caf%C3%A9", "caf%C3%A9"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        // Above U+FFFF, as an escape or as raw bytes.
        {"%F0%9F%98%80", "%F0%9F%98%80"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        // Undecodable bytes become U+FFFD; a malformed escape stays as text.
        {"%FF", "%EF%BF%BD"},
        {"%zz", "%25zz"},
        {"A-z_0.9~!*()'", "A-z_0.9~!*()%27"},
        {"x://h/p?q=1&r", "x%3A%2F%2Fh%2Fp%3Fq%3D1%26r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReencodeUriComponent(c.text), c.encoded) << c.text;
    }
}

TEST(OsProtocolsTypesTest, ValidateProtocolNameTakesTheFirstFailingRule)
{
    const std::string reserved = "The 'cvn'/'cvns'/'corvane' protocol names are not allowed";
    const std::string iana = "IANA-registered URI scheme name not allowed";
    const std::string characters = "The protocol name may only contain letters, numbers, '_' and '-'";
    // The rows for "coap+tcp", "web+ap" and "z39.50s" also hold characters that the last rule
    // refuses, so their expected error proves that the scheme list is consulted before the
    // characters. "corvane2" shows that a reserved name blocks only itself and not longer names.
    // The empty name has no bad character, yet it must fail with the character error.
    const struct {
        const char* name;
        std::string error;  // empty: valid
    } cases[] = {
        {"my-app_2", ""},
        {"MyApp", ""},
        {"CVN", ""},
        {"HTTP", ""},
        {"corvane2", ""},
        {"cvn", reserved},
        {"cvns", reserved},
        {"corvane", reserved},
        {"http", iana},
        {"aaa", iana},
        {"z39.50s", iana},
        {"coap+tcp", iana},
        {"web+ap", iana},
        {"", characters},
        {"my.app", characters},
        {"my app", characters},
        {"caf\xC3\xA9", characters},
    };
    for (const auto& c : cases) {
        const util::VoidOrError result = OsProtocols::ValidateProtocolName(c.name);
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.name;
        } else {
            // The fatal form leaves the test when a name is accepted unexpectedly, so the error
            // below is read only from a result that holds one.
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.get_error(), c.error) << c.name;
        }
    }
}

TEST(OsProtocolsTypesTest, EveryRegisteredSchemeIsKnownExactly)
{
    // Extraction splits at blanks, and the adjacent literals of the list join without a separator.
    // Each literal but the last must therefore end in a blank, or its last scheme fuses with the
    // first one of the next literal and both are lost.
    std::istringstream words(kIanaSchemes);
    std::set<std::string> names;
    for (std::string name; words >> name;) {
        // The set drops repeats, so the count checked after the loop is of distinct names.
        names.insert(name);
        EXPECT_TRUE(OsProtocols::IsIanaRegisteredScheme(name)) << name;
        std::string upper = name;
        for (char& c : upper) {
            // The inner cast is needed because std::toupper is undefined for negative values other
            // than EOF, which a plain char can hold.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // This relies on each listed scheme having at least one letter; a name made of digits and
        // signs alone would equal its upper-case form and fail here.
        EXPECT_FALSE(OsProtocols::IsIanaRegisteredScheme(upper)) << upper;
        // A longer name that starts with a scheme must not match. The check holds as long as no
        // listed scheme is another one plus "x", which is worth knowing when adding to the list.
        EXPECT_FALSE(OsProtocols::IsIanaRegisteredScheme(name + "x")) << name;
    }
    // Counts the list above, so a scheme dropped or fused by an edit is noticed; adding a scheme
    // means raising this number.
    EXPECT_EQ(names.size(), 372u);
    EXPECT_EQ(OsProtocols::ValidateProtocolName("z39.50").get_error(), "IANA-registered URI scheme name not allowed");
}

TEST(OsProtocolsTypesTest, RegistrationStatesAndLocatedNamesHaveTheirTexts)
{
    EXPECT_EQ(OsProtocols::ToString(OsProtocols::RegistrationState::Missing), "Missing");
    EXPECT_EQ(OsProtocols::ToString(OsProtocols::RegistrationState::Malformed), "Malformed");
    EXPECT_EQ(OsProtocols::ToString(OsProtocols::RegistrationState::Registered), "Registered");
    TestSupport::AssertRecorder asserts;
    // 3 is the first value past Registered (2). The cast is well defined because the enum has a
    // fixed underlying type. The recorder has to exist before this call so that it can pick up the
    // assertion the call raises.
    EXPECT_EQ(OsProtocols::ToString(static_cast<OsProtocols::RegistrationState>(3)), "<UNKNOWN>");
    // Fatal, because the lines below index the first report and must not run on an empty list.
    ASSERT_EQ(asserts.Reports().size(), 1u);
    EXPECT_EQ(asserts.Reports()[0].message, L"Unknown value");
    EXPECT_EQ(asserts.Reports()[0].expression, "false");
    EXPECT_EQ(asserts.Reports()[0].function, "ToString");

    std::ostringstream text;
    text << OsProtocols::LocatedProtocolName{Registry::HKLM, "my-app"};
    EXPECT_EQ(text.str(), "HKLM:my-app");
    EXPECT_EQ(OsProtocols::ToString({Registry::HKCU, "a"}), "HKCU:a");
}

TEST(OsProtocolsTypesTest, LocatedNamesOrderByRootThenUnsignedBytes)
{
    using Name = OsProtocols::LocatedProtocolName;
    // The names are inserted out of order, and the set sorts them with the type's own operator<,
    // which is what the test measures.
    const std::set<Name> names = {
        {Registry::HKLM, "a"}, {Registry::HKCU, "b\xC3"}, {Registry::HKCU, "b"}, {Registry::HKCU, "bz"}};
    const std::vector<Name> ordered(names.begin(), names.end());
    // "b" comes first as a prefix of the next two. The byte 0xC3 is 195 unsigned and so follows
    // "z" (122); compared as a signed char it would be -61 and come before it. "a" is last despite
    // its letter because the root is compared before the name.
    const std::vector<Name> expected = {
        {Registry::HKCU, "b"}, {Registry::HKCU, "bz"}, {Registry::HKCU, "b\xC3"}, {Registry::HKLM, "a"}};
    EXPECT_EQ(ordered, expected);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_FALSE((Name{Registry::HKCU, "a"} == Name{Registry::HKLM, "a"}));
}

TEST(OsProtocolsTypesTest, ValidateHandlerManifestUrlTakesTheFirstFailingRule)
{
    // The rules look at the URL after one round of decoding, and the messages quote that decoded
    // form: "?a=%251" becomes "?a=%1" and is refused, and "%24%24userRequestUri" becomes
    // "$$userRequestUri", refused even without a value. The same parameter without "$$" is
    // accepted.
    const struct {
        const char* url;
        std::string error;  // empty: accepted
    } cases[] = {
        {"https://example.com/app.json", ""},
        {"http://localhost:8080/app.json?x=1", ""},
        {"file:///home/u/app.json", ""},
        {"https://example.com/app.json?userRequestUri=x", ""},
        {"not a url", "The URL is not valid"},
        {"ftp://example.com/app.json", "The URL scheme is not allowed: 'ftp://example.com/app.json'"},
        {"cvn://example.com/app.json", "The URL scheme is not allowed: 'cvn://example.com/app.json'"},
        {"https://example.com/app.json?a=%1",
            "The URL in not allowed to contain the '%1' string: 'https://example.com/app.json?a=%1'"},
        {"https://example.com/app.json?a=%251",
            "The URL in not allowed to contain the '%1' string: 'https://example.com/app.json?a=%1'"},
        {"https://example.com/app.json?$$userRequestUri=x",
            "The URL in not allowed to contain the 'userRequestUri' query parameter: "
            "'https://example.com/app.json?$$userRequestUri=x'"},
        {"https://example.com/app.json?b=2&%24%24userRequestUri",
            "The URL in not allowed to contain the 'userRequestUri' query parameter: "
            "'https://example.com/app.json?b=2&$$userRequestUri'"},
    };
    for (const auto& c : cases) {
        const util::ValueOrError<GURL> result = OsProtocols::ValidateHandlerManifestUrl(GURL(c.url));
        if (c.error.empty()) {
            // The streamed get_error() is evaluated only if the assertion fails, so it is not
            // called on a result that holds a value.
            ASSERT_TRUE(result.has_value()) << c.url << ": " << result.get_error();
            // Acceptance must hand back the URL as given, not its decoded form.
            EXPECT_EQ(result.get_value(), GURL(c.url)) << c.url;
        } else {
            ASSERT_TRUE(result.has_error()) << c.url;
            EXPECT_EQ(result.get_error(), c.error) << c.url;
        }
    }
}

}  // namespace
