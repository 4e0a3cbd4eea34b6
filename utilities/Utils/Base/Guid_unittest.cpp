/*
 * Checks that two generated identifiers differ and that both have the version-4 UUID text form.
 */
#include "Utils/Base/Guid.h"

#include <gtest/gtest.h>

namespace {

TEST(GuidTest, VersionFourUuidText)
{
    const std::string first = GenerateGuid();
    const std::string second = GenerateGuid();
    EXPECT_NE(first, second);
    for (const std::string& guid : {first, second}) {
        ASSERT_EQ(guid.size(), 36u) << guid;
        for (std::size_t i = 0; i < guid.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(guid[i], '-') << guid;
            } else {
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(guid[i])) && !std::isupper(guid[i])) << guid;
            }
        }
        // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where
        // the top two bits are binary 10, leaving 8, 9, a or b.
        EXPECT_EQ(guid[14], '4') << guid;
        EXPECT_NE(std::string("89ab").find(guid[19]), std::string::npos) << guid;
    }
}

}  // namespace
