/*
 * Keeps the inherited buffer pointer and capacity in step with the caller's string. The string's
 * size serves as the capacity, and PointAtString() must follow each resize, which may move the
 * characters.
 */
#include "Utils/MatchPattern/url/CanonOutput.h"

namespace url {

StdStringCanonOutput::StdStringCanonOutput(std::string* str) : str_(str)
{
    cur_len_ = static_cast<int>(str_->size());
    PointAtString();
}

void StdStringCanonOutput::Resize(int sz)
{
    str_->resize(static_cast<size_t>(sz));
    cur_len_ = std::min(cur_len_, sz);
    PointAtString();
}

void StdStringCanonOutput::Complete()
{
    str_->resize(static_cast<size_t>(cur_len_));
    PointAtString();
}

void StdStringCanonOutput::PointAtString()
{
    buffer_ = str_->empty() ? nullptr : &(*str_)[0];
    buffer_len_ = static_cast<int>(str_->size());
}

}  // namespace url
