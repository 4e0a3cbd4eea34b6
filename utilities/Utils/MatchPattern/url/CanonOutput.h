#pragma once

// Output buffers that the URL canonicalisers append to, character by
// character. A buffer grows by doubling (the first growth of an empty buffer
// gives 32 elements) up to 2^30 elements; what does not fit beyond that is
// silently dropped, so a canonicaliser never has to check for room.
// RawCanonOutputT keeps short results in an inline array and moves to the
// heap only when it overflows; StdStringCanonOutput writes straight into a
// caller's string.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace url {

template <typename T>
class CanonOutputT {
public:
    CanonOutputT() = default;
    virtual ~CanonOutputT() = default;

    CanonOutputT(const CanonOutputT&) = delete;
    CanonOutputT& operator=(const CanonOutputT&) = delete;

    // Makes the storage exactly sz elements, keeping the first
    // min(length, sz) of them.
    virtual void Resize(int sz) = 0;

    T at(int offset) const { return buffer_[offset]; }
    void set(int offset, T ch) { buffer_[offset] = ch; }

    int length() const { return cur_len_; }
    int capacity() const { return buffer_len_; }
    // Truncates or rewinds; 0 <= new_len <= capacity.
    void set_length(int new_len) { cur_len_ = new_len; }

    const T* data() const { return buffer_; }
    T* data() { return buffer_; }

    void push_back(T ch)
    {
        if (cur_len_ < buffer_len_ || Grow(1)) {
            buffer_[cur_len_++] = ch;
        }
    }

    // Appends all of str, or nothing when the buffer cannot grow enough.
    void Append(const T* str, int str_len)
    {
        if (str_len <= 0) {
            return;
        }
        const int64_t needed = int64_t{cur_len_} + str_len;
        if (needed > buffer_len_ && (needed > kMaxSize || !Grow(static_cast<int>(needed - buffer_len_)))) {
            return;
        }
        std::memcpy(buffer_ + cur_len_, str, sizeof(T) * static_cast<size_t>(str_len));
        cur_len_ += str_len;
    }

    void ReserveSizeIfNeeded(int estimated_size)
    {
        if (buffer_len_ < estimated_size) {
            Resize(static_cast<int>(std::min<int64_t>(int64_t{estimated_size} + 8, kMaxSize)));
        }
    }

    // Enlarges the storage to hold at least min_additional elements more
    // than the current capacity; false, and nothing changed, at the limit.
    bool Grow(int min_additional)
    {
        const int64_t needed = int64_t{buffer_len_} + min_additional;
        int64_t new_len = buffer_len_ == 0 ? 16 : buffer_len_;
        do {
            if (new_len > kMaxSize - 1) {
                return false;
            }
            new_len *= 2;
        } while (new_len < needed);
        Resize(static_cast<int>(new_len));
        return true;
    }

protected:
    static constexpr int64_t kMaxSize = int64_t{1} << 30;

    T* buffer_ = nullptr;
    int buffer_len_ = 0;
    int cur_len_ = 0;
};

using CanonOutput = CanonOutputT<char>;
using CanonOutputW = CanonOutputT<wchar_t>;

template <typename T, int fixed_capacity>
class RawCanonOutputT : public CanonOutputT<T> {
public:
    RawCanonOutputT()
    {
        this->buffer_ = fixed_buffer_;
        this->buffer_len_ = fixed_capacity;
    }
    ~RawCanonOutputT() override
    {
        if (this->buffer_ != fixed_buffer_) {
            delete[] this->buffer_;
        }
    }

    void Resize(int sz) override
    {
        T* new_buf = new T[sz];
        const int keep = std::min(this->cur_len_, sz);
        std::memcpy(new_buf, this->buffer_, sizeof(T) * static_cast<size_t>(keep));
        if (this->buffer_ != fixed_buffer_) {
            delete[] this->buffer_;
        }
        this->buffer_ = new_buf;
        this->buffer_len_ = sz;
        this->cur_len_ = keep;
    }

private:
    T fixed_buffer_[fixed_capacity];
};

template <int fixed_capacity>
class RawCanonOutput : public RawCanonOutputT<char, fixed_capacity> {
};

template <int fixed_capacity>
class RawCanonOutputW : public RawCanonOutputT<wchar_t, fixed_capacity> {
};

// Appends after whatever the string already holds. Call Complete() once
// after the last append, before reading the string.
class StdStringCanonOutput : public CanonOutput {
public:
    explicit StdStringCanonOutput(std::string* str);
    ~StdStringCanonOutput() override = default;

    void Resize(int sz) override;
    // Cuts the string to what was written.
    void Complete();

private:
    void PointAtString();

    std::string* str_;
};

}  // namespace url
