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

// Whether every character is ASCII from the space up to `maxChar`, the answer
// for almost every text. Eight lanes of the answer kept apart until the end,
// without branches: the compiler makes one vector step of each eight
// characters at -O2 as well.
bool AllPlainShown(const QString& text, std::int16_t maxChar)
{
    const auto limit = static_cast<char16_t>(std::clamp<int>(maxChar, 0, 0x7F));
    if (limit < u' ')
        return text.isEmpty();
    // c is shown plainly when c - ' ' (unsigned) is at most limit - ' '.
    const auto span = static_cast<char16_t>(limit - u' ');
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    char16_t lanes[8] = {};
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] |= static_cast<char16_t>(chars[i + k] - u' ') > span ? 1 : 0;
    char16_t outside = 0;
    for (; i < n; ++i)
        outside |= static_cast<char16_t>(chars[i] - u' ') > span ? 1 : 0;
    for (const char16_t lane : lanes)
        outside |= lane;
    return outside == 0;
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

// row = First(row, before) % text % Last(row, after), built only when that
// differs from the row: the screens write the same text into a row on every
// pass, and the row then keeps its string.
void Merge(QString& row, qsizetype before, const QString& text, qsizetype after)
{
    const QStringView old(row);
    const qsizetype head = std::clamp<qsizetype>(before, 0, old.size());
    const qsizetype tail = std::clamp<qsizetype>(after, 0, old.size());
    if (head + text.size() + tail == old.size() && old.sliced(head, text.size()) == text)
        return;
    row = First(old, before) % text % Last(old, after);
}

} // namespace

std::int16_t PlaceText(QString& row, QString& text, std::int32_t align, std::int16_t iCol, std::int16_t totalCols,
                       std::int16_t maxChar)
{
    const qsizetype width = std::max<qsizetype>(totalCols, 0);
    const qsizetype col = std::clamp<qsizetype>(iCol, 1, width + 1);

    BlankUnshownCharacters(text, maxChar);
    text.truncate(width - col + 1);
    const qsizetype spare = width - text.size();

    switch (align) {
    case kAlignLeft:
        // From column 1 the text is its own passed-back form, and a text that
        // fills the row becomes the row, shared: no new string either way.
        if (col > 1)
            text = First(row, col - 1) % text;
        if (spare - col + 1 > 0)
            Merge(row, 0, text, spare - col + 1);
        else if (row != text)
            row = text;
        return 1;
    case kAlignCentre: {
        const qsizetype half = spare / 2;
        Merge(row, half, text, spare - half);
        return static_cast<std::int16_t>(half + 1);
    }
    case kAlignRight: Merge(row, spare - col + 1, text, col - 1); return static_cast<std::int16_t>(spare - col + 2);
    default: return 0;
    }
}

} // namespace kv5::lcd
