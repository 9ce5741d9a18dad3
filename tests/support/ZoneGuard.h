#pragma once
// Sets the process's time zone (TZ) for the life of the guard, then puts the
// old one back. POSIX zone strings ("CET-1CEST,M3.5.0,M10.5.0/3") need no
// zone files, so a test means the same on every machine.

#include <cstdlib>
#include <ctime>
#include <string>

namespace kv5::testing {

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

// Central Europe (Europe/Prague): summer time from the last Sunday of March
// 02:00 to the last Sunday of October 03:00.
inline constexpr char kPragueZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace kv5::testing
