#include "App/AppConfigUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(AppConfigUrlTest, HashIsSha256OfTheUtf8Text)
{
    EXPECT_EQ(QEL::HashAppConfigUrl(L""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(QEL::HashAppConfigUrlWide(L"abc"), L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // "é" is hashed as its two UTF-8 bytes.
    EXPECT_EQ(QEL::HashAppConfigUrl(L"\u00e9"), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
}

}  // namespace
