/*
 * Streams a narrow view by its length, so embedded zero characters are written too.
 */
#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <ostream>

namespace base {

std::ostream& operator<<(std::ostream& out, StringPiece piece)
{
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return out;
}

}  // namespace base
