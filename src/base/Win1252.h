#pragma once
// Text inside the program is QString; the LCD draws 8-bit codes of the
// Windows-1252 code page. This is the one place where characters become codes.
//
// A character that Windows-1252 holds gets its code. Any other character gets
// the code of its base letter when it is a letter with diacritics whose base
// is ASCII (so the Czech "č" shows as "c" and "ř" as "r", the best fit a
// reader expects), and the code of "?" otherwise. Surrogate halves count as
// characters without a code.

#include <QChar>
#include <QString>
#include <cstdint>

namespace kv5 {

namespace detail {
// The code of a character outside ASCII and Latin-1 (codes 128..159, best
// fit, '?'); AnsiCode's slow path.
std::uint8_t AnsiCodeOutsideLatin1(QChar ch);
} // namespace detail

// Inline, because the LCD converts every character it draws: ASCII and the
// Latin-1 half of the code page, where the code is the character's own
// number, take no call.
inline std::uint8_t AnsiCode(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<std::uint8_t>(u);
    return detail::AnsiCodeOutsideLatin1(ch);
}

// The character that an 8-bit Windows-1252 code stands for. The five codes
// that the code page leaves undefined map to the control characters
// U+0081, U+008D, U+008F, U+0090 and U+009D, as Windows maps them.
QChar CharFromAnsi(std::uint8_t code);

} // namespace kv5
