#pragma once

// Maps positions through text transformations that change lengths. A
// transformation is described by Adjustments: records ordered by
// original_offset, spans not overlapping, one per span whose length changed.
// An offset strictly inside a changed span has no position on the other side
// and becomes npos; npos itself always stays npos. A null pointer argument is
// written as an internal check record and nothing is adjusted.

#include <cstddef>
#include <string>
#include <vector>

namespace base {

class OffsetAdjuster {
public:
    struct Adjustment {
        Adjustment(size_t original_offset, size_t original_length, size_t output_length);

        size_t original_offset;
        size_t original_length;
        size_t output_length;
    };
    using Adjustments = std::vector<Adjustment>;

    // Input offset to output offset; results above limit become npos.
    static void AdjustOffset(const Adjustments& adjustments, size_t* offset, size_t limit = std::string::npos);
    static void AdjustOffsets(
        const Adjustments& adjustments, std::vector<size_t>* offsets_for_adjustment, size_t limit = std::string::npos);

    // Output offset back to input offset.
    static void UnadjustOffset(const Adjustments& adjustments, size_t* offset);
    static void UnadjustOffsets(const Adjustments& adjustments, std::vector<size_t>* offsets_for_unadjustment);

    // adjustments_on_adjusted_string describes a transformation of the text
    // that first_adjustments produced; replaces it by one list that maps the
    // text before the first transformation through both. The first
    // transformation may only shorten spans that the second one changes again.
    static void MergeSequentialAdjustments(
        const Adjustments& first_adjustments, Adjustments* adjustments_on_adjusted_string);
};

inline bool operator==(const OffsetAdjuster::Adjustment& a, const OffsetAdjuster::Adjustment& b)
{
    return a.original_offset == b.original_offset && a.original_length == b.original_length &&
        a.output_length == b.output_length;
}

}  // namespace base
