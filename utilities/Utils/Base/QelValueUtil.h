#pragma once

// What one document holds that another does not hold in the same way.
// One-directional: only the entries of `a` are looked at, and keys only in
// `b` never count.

#include "Utils/Base/QelValue.h"

namespace Base {

// Every entry of `a` that `b` lacks or holds differently, with the whole value
// of `a` under that key (a nested container is taken whole, not only its
// differing part). Nested dictionaries and lists are compared by this same
// difference, so `b` may hold more than `a` inside them. An INT must meet an
// equal INT; a DOUBLE may meet an equal INT. A null entry of `a` is reported
// as an assertion and differs unless `b` holds null under the same key.
QelValue::Dict DifferenceBetween(const QelValue::Dict& a, const QelValue::Dict& b);

// The elements of `a` without an equal element in `b`, in order, duplicates
// included.
QelValue::List DifferenceBetween(const QelValue::List& a, const QelValue::List& b);

}  // namespace Base
