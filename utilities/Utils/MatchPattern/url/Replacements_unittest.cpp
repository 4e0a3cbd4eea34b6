/*
 * Checks the three states a component can have in a replacement request: untouched with a null
 * source, replaced with the caller's source, and cleared with the shared empty source and an
 * absent component.
 */
#include "Utils/MatchPattern/url/Replacements.h"

#include <gtest/gtest.h>

namespace url {
namespace {

TEST(ReplacementsTest, UnchangedReplacedAndClearedComponentsAreDistinct)
{
    Replacements<char> replacements;
    EXPECT_FALSE(replacements.IsSchemeOverridden());
    EXPECT_EQ(replacements.sources().host, nullptr);

    const char* host = "example.com";
    // The component selects "example" from the longer text; the source pointer is stored as given.
    replacements.SetHost(host, Component(0, 7));
    replacements.SetScheme("https", Component(0, 5));
    replacements.ClearQuery();

    EXPECT_TRUE(replacements.IsSchemeOverridden());
    EXPECT_EQ(replacements.sources().host, host);
    EXPECT_EQ(replacements.components().host, Component(0, 7));
    // A cleared component has the shared empty source and is absent.
    EXPECT_EQ(replacements.sources().query, Replacements<char>::Placeholder());
    EXPECT_EQ(*replacements.sources().query, '\0');
    EXPECT_FALSE(replacements.components().query.is_valid());
    EXPECT_EQ(replacements.sources().path, nullptr);

    // Each character type has its own placeholder.
    Replacements<wchar_t> wide;
    wide.ClearRef();
    EXPECT_EQ(wide.sources().ref, Replacements<wchar_t>::Placeholder());
}

}  // namespace
}  // namespace url
