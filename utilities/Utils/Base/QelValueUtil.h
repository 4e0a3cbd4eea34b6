#pragma once

// Operations on whole values: what one document holds that another does not
// hold in the same way, copies of dictionaries and short lists of recent
// values kept in a dictionary.

#include "Utils/Base/QelValue.h"

namespace Base {

// DifferenceBetween is one-directional: only the entries of `a` are looked
// at, and keys only in `b` never count.
//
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

// A copy of the dictionary, or an empty one for null.
Base::QelValue::Dict CopyDictOrEmpty(const Base::QelValue::Dict* dict);
Base::QelValue::Dict CopyDict(const Base::QelValue::Dict& dict);
// Whether there was an entry to remove.
bool RemoveDictKey(Base::QelValue::Dict& dict, const std::wstring& key);
// Keeps under the key a list of at most 10 recent values, each once, the
// newest last. Anything but a list under the key is replaced.
void AddRecentValue(Base::QelValue::Dict& dict, const std::wstring& key, const std::wstring& value);
