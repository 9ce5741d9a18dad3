#include "script/Duration.h"

#include <array>

namespace kv5::script {

namespace {

struct Unit {
    const char* name;
    std::int64_t ms;
};
constexpr std::array<Unit, 5> kUnits{{{"d", 86400000}, {"h", 3600000}, {"m", 60000}, {"s", 1000}, {"ms", 1}}};

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

std::optional<std::int64_t> ParseDuration(QStringView s)
{
    if (s.isEmpty())
        return std::nullopt;
    std::int64_t total = 0;
    std::size_t nextUnit = 0; // units must come in the order of kUnits
    bool days = false;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype digitsFrom = i;
        while (i < s.size() && IsDigit(s.at(i)))
            ++i;
        const qsizetype digits = i - digitsFrom;
        if (digits == 0 || digits > 9)
            return std::nullopt;
        const std::int64_t value = s.mid(digitsFrom, digits).toLongLong();
        const qsizetype unitFrom = i;
        while (i < s.size() && s.at(i).isLetter())
            ++i;
        const QStringView unit = s.mid(unitFrom, i - unitFrom);
        std::size_t u = nextUnit;
        while (u < kUnits.size() && unit != QLatin1String(kUnits[u].name))
            ++u;
        if (u == kUnits.size())
            return std::nullopt;
        days = days || u == 0;
        total += value * kUnits[u].ms; // at most 999999999 d: fits in 64 bits
        nextUnit = u + 1;
        if (total > (days ? kMaxDaysDurationMs : kMaxDurationMs))
            return std::nullopt;
    }
    return total >= 1 ? std::optional(total) : std::nullopt;
}

QString FormatDuration(std::int64_t ms)
{
    if (ms == 0)
        return QStringLiteral("0ms");
    QString out;
    std::int64_t left = ms;
    for (const Unit& unit : kUnits) {
        // Whole days past one in days ("7d"); else hours take all that is
        // left (a wait past 24h that is no whole number of days is written
        // in hours, and no script takes it), the others what the larger
        // units left.
        if (unit.ms == 86400000 && (ms <= kMaxDurationMs || ms % unit.ms != 0))
            continue;
        const std::int64_t part = left / unit.ms;
        left %= unit.ms;
        if (part != 0)
            out += QString::number(part) + QLatin1String(unit.name);
    }
    return out;
}

QString DurationRule()
{
    return QStringLiteral("a duration is whole numbers with units, largest first, "
                          "as in 250ms, 2s, 1m30s or 1h, from 1ms to 24h");
}

} // namespace kv5::script
