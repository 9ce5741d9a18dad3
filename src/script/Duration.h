#pragma once
// Durations as the scripts write them: whole numbers with units, each unit
// once and largest first (250ms, 2s, 1m30s, 1h5m), from 1 ms to 24 h; one
// that starts with days (7d, 1d12h) up to 31 days.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kv5::script {

inline constexpr std::int64_t kMaxDurationMs = 24LL * 3600 * 1000;
inline constexpr std::int64_t kMaxDaysDurationMs = 31LL * 24 * 3600 * 1000;

// The duration that `text` writes, from 1 ms to kMaxDurationMs (with days
// kMaxDaysDurationMs); nullopt for any other text.
std::optional<std::int64_t> ParseDuration(QStringView text);

// `ms` as the scripts write it ("1m30s", "250ms"; 0 is "0ms"; whole days past
// one as "7d", so that they read back).
QString FormatDuration(std::int64_t ms);

// How a duration is written, for the messages that refuse one.
QString DurationRule();

} // namespace kv5::script
