/*
 * Checks with a table of command lines how SplitLaunchArguments parts links from the other
 * arguments, both in their given order.
 */
#include "platform/App/PlatformApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Platform {
namespace {

struct SplitCase {
    std::vector<const char*> argv;
    std::vector<std::string> arguments;
    std::vector<std::string> links;
};

TEST(PlatformAppTest, LinksAreTheBareCustomSchemeArgumentsAfterTheProgram)
{
    const std::vector<SplitCase> cases = {
        {{}, {}, {}},
        {{"/a/CorvaneQEL"}, {"/a/CorvaneQEL"}, {}},
        {{"/a/CorvaneQEL", "cvn://h/app.json"}, {"/a/CorvaneQEL"}, {"cvn://h/app.json"}},
        {{"/a/CorvaneQEL", "--debug-mode", "CVNS://h/app.json", "cvn://x"}, {"/a/CorvaneQEL", "--debug-mode"},
            {"CVNS://h/app.json", "cvn://x"}},
        // Only a bare argument that begins with the scheme is a link.
        {{"/a/CorvaneQEL", "--config=cvn://h/app.json", "cvn:/h", "https://h/app.json", "xcvn://h"},
            {"/a/CorvaneQEL", "--config=cvn://h/app.json", "cvn:/h", "https://h/app.json", "xcvn://h"}, {}},
        // The program itself is never a link.
        {{"cvn://h/app.json"}, {"cvn://h/app.json"}, {}},
    };
    // The first case has an argument count of 0, so no element of argv may be read. The message
    // needs the same care, since back() on an empty vector is undefined.
    for (const SplitCase& c : cases) {
        const LaunchArguments split = SplitLaunchArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(split.arguments, c.arguments) << (c.argv.empty() ? "(none)" : c.argv.back());
        EXPECT_EQ(split.links, c.links) << (c.argv.empty() ? "(none)" : c.argv.back());
    }
}

}  // namespace
}  // namespace Platform
