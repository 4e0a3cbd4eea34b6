#include "Utils/Common/MakerGroupHost.h"

#include <gtest/gtest.h>

namespace {

TEST(MakerGroupHostTest, SuffixMustEndTheHostWithSomethingBeforeIt)
{
    const struct {
        const char* host;
        bool expected;
    } cases[] = {
        {"app.cvn.corvane", true},
        {"a.cvn.corvane", true},
        {"x.cvn.corvane", true},
        {".cvn.corvane", false},  // nothing before it
        {"app.cvn.corvanex", false},  // more after it
        {"a.cvn.corvane.cvn.corvane", false},  // its first occurrence does not end the host
        {"app.CVN.corvane", false},  // letter case counts
        {"cvn.corvane", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasMakerGroupHostSuffix(c.host), c.expected) << c.host;
    }
}

}  // namespace
