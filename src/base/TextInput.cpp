/*
 * Checks raw input bytes for overlong lines and for UTF-16, words the refusals, and spells out
 * control characters in text meant for messages. The functions share no state and leave their
 * input unchanged.
 */
#include "base/TextInput.h"

#include <algorithm>

namespace kv5 {

int FirstOverlongLine(QByteArrayView text)
{
    int line = 1;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        qsizetype length = end - start;
        // A CR before the LF belongs to the line end. The length is tested first because an empty
        // first line has no byte before it.
        if (length > 0 && text[end - 1] == '\r')
            --length;
        if (length > kMaxInputLineBytes)
            return line;
        // Text that ends in a line break gets one last empty line here: "a\n" stops with start and
        // end both 2.
        if (end == text.size())
            return 0;
        start = end + 1;
        ++line;
    }
}

QString OverlongLineMessage(int line)
{
    return QStringLiteral("line %1 is longer than %2 bytes (64 KiB), the longest line read")
        .arg(line)
        .arg(kMaxInputLineBytes);
}

QString OversizedTextMessage()
{
    return QStringLiteral("is longer than %1 bytes (16 MiB), the largest text read").arg(kMaxInputBytes);
}

bool LooksLikeUtf16(QByteArrayView text)
{
    if (text.size() < 2)
        return false;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))
        return true;
    // Without a mark: an ASCII character and a zero byte, in either order,
    // for each of the first characters.
    const qsizetype pairs = std::min<qsizetype>(text.size() / 2, 4);
    // One byte order has to hold for all the pairs: 41 00 62 00 keeps `little` true and clears
    // `big` at the first pair.
    bool little = true, big = true;
    for (qsizetype i = 0; i < pairs; ++i) {
        const unsigned char a = byte(2 * i), b = byte(2 * i + 1);
        little = little && a != 0 && a < 0x80 && b == 0;
        big = big && a == 0 && b != 0 && b < 0x80;
    }
    return little || big;
}

QString Utf16Message() { return QStringLiteral("is UTF-16 text; save it as UTF-8"); }

QString EscapeControls(QStringView text, bool keepLineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        // Padding to two digits turns a bell, code 7, into \x07.
        if (!control || (keepLineBreaks && u == '\n'))
            out += c;
        else
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

} // namespace kv5
