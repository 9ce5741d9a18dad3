/*
 * Converts between QChar and 8-bit codes with one table for codes 0x80 to 0x9F: CharFromAnsi
 * indexes it, AnsiCodeOutsideLatin1 searches it in reverse, so both directions agree. A character
 * missing from the table goes on to bestFit.
 */
#include "base/Win1252.h"

#include <array>

namespace kv5 {

namespace {

// Unicode characters of codes 128..159.
constexpr std::array<char16_t, 32> kUpper = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::uint8_t bestFit(QChar ch)
{
    const QString decomposed = ch.decomposition();
    if (!decomposed.isEmpty()) {
        // Only the first character of the decomposition counts. Greek ά decomposes to α, which is
        // above ASCII, so it ends as '?'.
        const QChar base = decomposed.at(0);
        if (base.unicode() >= 0x20 && base.unicode() < 0x7F)
            return static_cast<std::uint8_t>(base.unicode());
    }
    return static_cast<std::uint8_t>('?');
}

} // namespace

std::uint8_t detail::AnsiCodeOutsideLatin1(QChar ch)
{
    const char16_t u = ch.unicode();
    for (std::size_t i = 0; i < kUpper.size(); ++i)
        if (kUpper[i] == u)
            return static_cast<std::uint8_t>(0x80 + i);
    return bestFit(ch);
}

QChar CharFromAnsi(std::uint8_t code)
{
    if (code >= 0x80 && code < 0xA0)
        return QChar(kUpper[code - 0x80]);
    return QChar(static_cast<char16_t>(code));
}

} // namespace kv5
