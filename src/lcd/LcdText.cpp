#include "internal/LcdText.h"

#include "base/Win1252.h"

#include <QStringBuilder>
#include <QStringView>
#include <algorithm>

namespace kv5::lcd {

namespace {

// The first / last k characters, as the whole string when k exceeds it and as
// nothing when k is not positive.
QStringView First(QStringView s, qsizetype k) { return s.first(std::clamp<qsizetype>(k, 0, s.size())); }
QStringView Last(QStringView s, qsizetype k) { return s.last(std::clamp<qsizetype>(k, 0, s.size())); }

// Whether every character is ASCII from the space up to `maxChar`: one pass
// without branches that the compiler vectorises, and the answer for almost
// every text.
bool AllPlainShown(const QString& text, std::int16_t maxChar)
{
    const auto limit = static_cast<char16_t>(std::clamp<int>(maxChar, 0, 0x7F));
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    bool plain = true;
    for (qsizetype i = 0; i < text.size(); ++i)
        plain &= chars[i] >= u' ' && chars[i] <= limit;
    return plain;
}

void BlankUnshownCharacters(QString& text, std::int16_t maxChar)
{
    if (AllPlainShown(text, maxChar))
        return;
    const qsizetype n = text.size();
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const int code = AnsiCode(chars[i]);
        if (code < 32 || code > maxChar) {
            text[i] = QLatin1Char(' '); // detaches once, then writes in place
            chars = text.constData();
        }
    }
}

} // namespace

std::int16_t PlaceText(QString& row, QString& text, std::int32_t align, std::int16_t iCol,
                       std::int16_t totalCols, std::int16_t maxChar)
{
    const qsizetype width = std::max<qsizetype>(totalCols, 0);
    const qsizetype col = std::clamp<qsizetype>(iCol, 1, width + 1);

    BlankUnshownCharacters(text, maxChar);
    text.truncate(width - col + 1);
    const qsizetype spare = width - text.size();

    const QStringView old(row);
    switch (align) {
    case kAlignLeft:
        // From column 1 the text is its own passed-back form, and a text that
        // fills the row becomes the row, shared: no new string either way.
        if (col > 1)
            text = First(old, col - 1) % text;
        if (spare - col + 1 > 0)
            row = text % Last(old, spare - col + 1);
        else
            row = text;
        return 1;
    case kAlignCentre: {
        const qsizetype half = spare / 2;
        row = First(old, half) % text % Last(old, spare - half);
        return static_cast<std::int16_t>(half + 1);
    }
    case kAlignRight:
        row = First(old, spare - col + 1) % text % Last(old, col - 1);
        return static_cast<std::int16_t>(spare - col + 2);
    default:
        return 0;
    }
}

} // namespace kv5::lcd
