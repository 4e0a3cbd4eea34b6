#pragma once

// Concatenation of lists of pieces into a new string or onto an existing
// one. Each call measures first and grows the destination at most once, to
// at least twice its old capacity, so repeated appends stay geometric.
//
//   std::string path = base::StrCat({"/", host, ":", port});
//   base::StrAppend(&text, {"[", address, "]"});

#include "Utils/MatchPattern/base/strings/StringPiece.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace base {

std::string StrCat(std::initializer_list<StringPiece> pieces);
std::wstring StrCat(std::initializer_list<StringPiece16> pieces);
std::string StrCat(const std::vector<std::string>& pieces);
std::wstring StrCat(const std::vector<std::wstring>& pieces);

void StrAppend(std::string* dest, std::initializer_list<StringPiece> pieces);
void StrAppend(std::wstring* dest, std::initializer_list<StringPiece16> pieces);
void StrAppend(std::string* dest, const std::vector<std::string>& pieces);
void StrAppend(std::wstring* dest, const std::vector<std::wstring>& pieces);

}  // namespace base
