#pragma once
// Key scripts for sessions on the virtual clock: "s1 l1 s3" presses key 1
// briefly, holds key 1 past the long-press second, then presses key 3
// briefly. Each fixture says how a key goes down and comes up; the script
// decides when.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kv5::testing {

inline constexpr int kShortMs = 40;  // a short press
inline constexpr int kLongMs = 1200; // held past the long-press second
inline constexpr int kGapMs = 40;    // between a release and the next press

// Schedules the presses of `script` from `fromMs` on, one after another,
// through `press(key, downMs, holdMs)`: key `key` goes down at `downMs` and
// comes up holdMs later. Returns the time after the last press and its gap.
inline std::int64_t ScheduleKeys(const char* script, std::int64_t fromMs,
                                 const std::function<void(int key, std::int64_t downMs, int holdMs)>& press)
{
    std::int64_t t = fromMs;
    for (const QString& step : QString::fromLatin1(script).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int holdMs = step.at(0) == QLatin1Char('l') ? kLongMs : kShortMs;
        press(step.mid(1).toInt(), t, holdMs);
        t += holdMs + kGapMs;
    }
    return t;
}

} // namespace kv5::testing
