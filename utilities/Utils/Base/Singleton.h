#pragma once

// A process-wide object made on first use (thread-safe) and destroyed when the
// process exits, in the reverse order of first use. A class with a private
// constructor befriends Singleton<T>.

template <typename T>
class Singleton {
public:
    static T* Get()
    {
        static T instance;
        return &instance;
    }
};
