#pragma once

// Sets the time zone (TZ) for the life of the object and restores UTC, the
// zone every test runs in, when it goes. Not thread-safe: use it before the
// test starts other threads.

#include <cstdlib>
#include <ctime>

namespace TestSupport {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) { Set(zone); }
    ~ScopedTimeZone() { Set("UTC"); }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Set(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
};

}  // namespace TestSupport
