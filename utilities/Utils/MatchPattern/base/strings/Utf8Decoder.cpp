/*
 * Decodes a single UTF-8 sequence. The lead byte selects a shape, which gives the sequence length
 * and the range allowed for the second byte; the decoder then folds in the following bytes one at
 * a time. Overlong forms, surrogates and values above U+10FFFF are already excluded by these
 * ranges, so the finished value needs no check.
 */
#include "Utils/MatchPattern/base/strings/Utf8Decoder.h"

namespace base::internal {
namespace {

struct SequenceShape {
    int length;            // total bytes, 0 when the byte cannot start a sequence
    unsigned char low;     // accepted range of the second byte
    unsigned char high;
};

SequenceShape ShapeOf(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    // Must precede the E1 to EF test, which also matches ED. The limit 9F stops at U+D7FF, just
    // below the surrogates.
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    return {0, 0, 0};
}

}  // namespace

bool DecodeUtf8Sequence(const char* src, int32_t length, int32_t* index, uint32_t* code_point)
{
    const unsigned char lead = static_cast<unsigned char>(src[*index]);
    if (lead < 0x80) {
        *code_point = lead;
        return true;
    }
    const SequenceShape shape = ShapeOf(lead);
    if (shape.length == 0) {
        *code_point = kDecodeError;
        return false;
    }
    // Keeps the payload bits of the lead: for length 2 the mask is 0x1F, so C3 A9 gives 3, then (3
    // << 6) | 0x29 = 0xE9.
    uint32_t value = lead & (0xFFu >> (shape.length + 1));
    for (int k = 1; k < shape.length; ++k) {
        if (*index + 1 >= length) {
            *code_point = kDecodeError;
            return false;
        }
        const unsigned char next = static_cast<unsigned char>(src[*index + 1]);
        const unsigned char low = k == 1 ? shape.low : 0x80;
        const unsigned char high = k == 1 ? shape.high : 0xBF;
        if (next < low || next > high) {
            *code_point = kDecodeError;
            return false;
        }
        // Advances only past an accepted byte, so a rejected one is read again as the start of the
        // next sequence.
        ++*index;
        value = (value << 6) | (next & 0x3Fu);
    }
    *code_point = value;
    return true;
}

}  // namespace base::internal
