/*
 * Moves text positions forwards and backwards through recorded length changes, and joins two lists
 * of such changes into one. The single-offset functions walk the ordered records, sum the
 * characters lost so far and stop at the first span that starts at or after the offset. The merge
 * walks both lists in step and turns positions in the intermediate text into positions in the
 * first text.
 */
#include "Utils/MatchPattern/base/strings/OffsetAdjuster.h"

#include "Utils/MatchPattern/base/Check.h"

#include <cstdint>

namespace base {

OffsetAdjuster::Adjustment::Adjustment(size_t original_offset, size_t original_length, size_t output_length)
    : original_offset(original_offset), original_length(original_length), output_length(output_length)
{
}

void OffsetAdjuster::AdjustOffset(const Adjustments& adjustments, size_t* offset, size_t limit)
{
    if (!URL_CHECK(offset) || *offset == std::string::npos) {
        return;
    }
    int32_t adjustment = 0;
    for (const Adjustment& record : adjustments) {
        // An offset at the very start of a span lies before its change, so it keeps its place
        // relative to the text ahead. The early exit relies on the records being in order.
        if (*offset <= record.original_offset) {
            break;
        }
        if (*offset < record.original_offset + record.original_length) {
            *offset = std::string::npos;
            return;
        }
        // For a span that grows, the unsigned difference wraps and the cast makes it negative:
        // lengths 1 and 3 give -2, and the subtraction after the loop then moves the offset up by
        // 2.
        adjustment += static_cast<int32_t>(record.original_length - record.output_length);
    }
    *offset -= static_cast<size_t>(static_cast<ptrdiff_t>(adjustment));
    if (*offset > limit) {
        *offset = std::string::npos;
    }
}

void OffsetAdjuster::AdjustOffsets(
    const Adjustments& adjustments, std::vector<size_t>* offsets_for_adjustment, size_t limit)
{
    if (!URL_CHECK(offsets_for_adjustment)) {
        return;
    }
    for (size_t& offset : *offsets_for_adjustment) {
        AdjustOffset(adjustments, &offset, limit);
    }
}

void OffsetAdjuster::UnadjustOffset(const Adjustments& adjustments, size_t* offset)
{
    if (offset == nullptr || *offset == std::string::npos) {
        return;
    }
    int32_t adjustment = 0;
    for (const Adjustment& record : adjustments) {
        // The record holds an input position, so the output offset is first moved by the changes
        // already passed.
        if (*offset + static_cast<size_t>(static_cast<ptrdiff_t>(adjustment)) <= record.original_offset) {
            break;
        }
        adjustment += static_cast<int32_t>(record.original_length - record.output_length);
        // The record's own change is counted before this test. With the record (1, 4, 2), offset 3
        // becomes 5, the end of the span, and is kept; offset 2 becomes 4, which is inside it, and
        // turns into npos.
        if (*offset + static_cast<size_t>(static_cast<ptrdiff_t>(adjustment)) <
            record.original_offset + record.original_length) {
            *offset = std::string::npos;
            return;
        }
    }
    *offset += static_cast<size_t>(static_cast<ptrdiff_t>(adjustment));
}

void OffsetAdjuster::UnadjustOffsets(const Adjustments& adjustments, std::vector<size_t>* offsets_for_unadjustment)
{
    if (offsets_for_unadjustment == nullptr || adjustments.empty()) {
        return;
    }
    for (size_t& offset : *offsets_for_unadjustment) {
        UnadjustOffset(adjustments, &offset);
    }
}

void OffsetAdjuster::MergeSequentialAdjustments(
    const Adjustments& first_adjustments, Adjustments* adjustments_on_adjusted_string)
{
    Adjustments result;
    auto first_iter = first_adjustments.begin();
    auto adjusted_iter = adjustments_on_adjusted_string->begin();
    // shift is the length removed by first-step spans already passed; adding it to a second-step
    // offset gives the position in the first text.
    size_t shift = 0;
    size_t currently_collapsing = 0;

    while (adjusted_iter != adjustments_on_adjusted_string->end()) {
        // The second-step span ends before the next first-step span begins, so it is only moved,
        // not widened.
        if (first_iter == first_adjustments.end() ||
            adjusted_iter->original_offset + shift + adjusted_iter->original_length <= first_iter->original_offset) {
            Adjustment shifted = *adjusted_iter;
            shifted.original_offset += shift;
            result.push_back(shifted);
            ++adjusted_iter;
            // The length absorbed into this record is added only now. Added earlier, it would have
            // moved the record's own start as well.
            shift += currently_collapsing;
            currently_collapsing = 0;
        } else if (adjusted_iter->original_offset + shift > first_iter->original_offset) {
            URL_CHECK(
                first_iter->original_offset + first_iter->output_length <= adjusted_iter->original_offset + shift);
            shift += first_iter->original_length - first_iter->output_length;
            result.push_back(*first_iter);
            ++first_iter;
        } else {
            // The first-step span lies within the second-step one, which is widened to cover it.
            // First (2, 3, 1) and second (1, 2, 1) have a collapse of 2 and merge into (1, 4, 1).
            const int32_t collapse = static_cast<int32_t>(first_iter->original_length - first_iter->output_length);
            URL_CHECK(collapse > 0);
            adjusted_iter->original_length += static_cast<size_t>(static_cast<ptrdiff_t>(collapse));
            currently_collapsing += static_cast<size_t>(static_cast<ptrdiff_t>(collapse));
            ++first_iter;
        }
    }
    URL_CHECK(0u == currently_collapsing);
    // The remaining first-step records already use positions in the first text, so they are copied
    // as they are.
    if (first_iter != first_adjustments.end()) {
        URL_CHECK(adjusted_iter == adjustments_on_adjusted_string->end());
        result.insert(result.end(), first_iter, first_adjustments.end());
    }
    *adjustments_on_adjusted_string = std::move(result);
}

}  // namespace base
