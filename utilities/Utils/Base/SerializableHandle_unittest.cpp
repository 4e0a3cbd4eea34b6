/*
 * Checks the hexadecimal text of process ids and handles: zero-filling to 8 or 16 digits,
 * upper-case letters, and the bits of a negative id.
 */
#include "Utils/Base/SerializableHandle.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(SerializableHandleTest, HexText)
{
    EXPECT_EQ(SerializableProcessId().ToHexString(), "0x00000000");
    EXPECT_EQ(SerializableProcessId(0x1A2b).ToHexString(), "0x00001A2B");
    EXPECT_EQ(SerializableProcessId(-1).ToHexString(), "0xFFFFFFFF");
    EXPECT_EQ(SerializableProcessHandle(reinterpret_cast<void*>(0xABCDEF)).ToHexString(), "0x0000000000ABCDEF");
}

}  // namespace
}  // namespace util
