#pragma once
// The bounds and checks that every text the programs read (a memory
// document, a script) goes through before it is parsed, and the escaping of
// what such a text puts into a message.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kv5 {

// A document or script is read by at most this many bytes, and no line of
// it may be longer than kMaxInputLineBytes (its line end not counted).
inline constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxInputLineBytes = 64 * 1024;

// The number (from 1) of the first line longer than kMaxInputLineBytes; 0
// when there is none.
int FirstOverlongLine(QByteArrayView text);
// The message for such a line: "line N is longer than 65536 bytes ...".
QString OverlongLineMessage(int line);
// The message for a text longer than kMaxInputBytes.
QString OversizedTextMessage();

// Whether the text is UTF-16 (a byte-order mark FF FE or FE FF, or the
// zero bytes of ASCII characters in UTF-16 at its start), and the message
// that says so.
bool LooksLikeUtf16(QByteArrayView text);
QString Utf16Message();

// The text with every control character (C0, DEL, C1) written as \xHH, so
// that an input's escape sequences never reach a terminal: "\x1B[2J". Line
// breaks too, unless `keepLineBreaks`.
QString EscapeControls(QStringView text, bool keepLineBreaks = false);

} // namespace kv5
