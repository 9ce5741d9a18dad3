#pragma once
// Sets the process's time zone (TZ) for the life of the guard, then puts the
// old one back. POSIX zone strings ("CET-1CEST,M3.5.0,M10.5.0/3") need no
// zone files, so a test means the same on every machine.

#include "support/ScopedEnv.h"

#include <ctime>
#include <optional>

namespace kv5::testing {

class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) : m_zone(std::in_place, "TZ", QByteArray(zone)) { ::tzset(); }
    ~ZoneGuard()
    {
        m_zone.reset();
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<ScopedEnv> m_zone;
};

// Central Europe (Europe/Prague): summer time from the last Sunday of March
// 02:00 to the last Sunday of October 03:00.
inline constexpr char kPragueZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace kv5::testing
