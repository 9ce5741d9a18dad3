#pragma once
// The page's protocol, version 1: JSON text messages over one WebSocket, and
// binary messages for pictures (server to page) and upload parts (page to
// server). Every message from a page goes through ParseClientMessage, a plain
// function without widgets or sockets (it has a fuzz target).
//
// Page to server (text; every object has "v": 1 and "type", and nothing else
// but the keys listed):
//   {"type":"hello", "session":"<32 hex digits>"}   the first message; the
//                                                   session is optional (a new one)
//   {"type":"key", "key":1..4, "action":"down"|"up"|"cancel"}
//                                                   cancel: the key comes up
//                                                   without a press (a lost
//                                                   pointer, a hidden tab)
//   {"type":"reset"}                                the reset, already confirmed
//   {"type":"upload", "name":"week.json", "size":N}  N bytes follow as binary parts
//   {"type":"download", "format":"bin"|"json"|"csv"|"state"}
//                                                   state: the whole unit, kv5-state(5);
//                                                   an uploaded .kv5state is loaded as one
//   {"type":"clock", "action":"set", "at":"YYYY-MM-DDTHH:MM[:SS]"}
//   {"type":"clock", "action":"rate", "rate":1|10|60|600}
//   {"type":"clock", "action":"pause"|"resume"|"step"|"real"}
//                                                   the unit's clock (UserClock):
//                                                   set, speed, pause, resume,
//                                                   a step of one minute, or
//                                                   the real clock again
// Server to page (text): welcome, state, upload-result, download, full; see
// the Encode functions. Pictures: EncodeFrame.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kv5::web {

inline constexpr int kProtocolVersion = 1;
// The largest message a page may send, text or binary.
inline constexpr qsizetype kMaxMessageBytes = 64 * 1024;
// The largest memory document or file a page may upload.
inline constexpr qint64 kMaxUploadBytes = 1024 * 1024;
// The close code of a server that is full (an application's own code: the
// registered 1013 "try again later" is refused by some WebSocket clients).
inline constexpr int kCloseFull = 4013;
// The session token: 16 random bytes as 32 lowercase hex digits.
inline constexpr int kSessionTokenLength = 32;
// An upload's answer lists at most this many errors, and their total.
inline constexpr int kMaxListedErrors = 100;

struct HelloMessage {
    QString session; // empty: a new session
};
struct KeyMessage {
    int key = 0; // 1..4
    bool down = false;
    bool cancel = false; // up, and the press does not count
};
struct ResetMessage {};
struct UploadMessage {
    QString name;    // the file's name as the page gives it (only for messages)
    qint64 size = 0; // 1..kMaxUploadBytes
};
enum class DownloadFormat { Bin, Json, Csv, State };
struct DownloadMessage {
    DownloadFormat format = DownloadFormat::Bin;
};
enum class ClockAction { Set, Rate, Pause, Resume, Step, Real };
struct ClockMessage {
    ClockAction action = ClockAction::Step;
    QDate date;   // Set: the local date (years 1970..9999) ...
    QTime time;   // ... and time
    int rate = 1; // Rate: one of UserClock::kRates
};
using ClientMessage =
    std::variant<HelloMessage, KeyMessage, ResetMessage, UploadMessage, DownloadMessage, ClockMessage>;

// A message, or why it was refused (one line, for the close reason).
struct ParseResult {
    std::optional<ClientMessage> message;
    QString error;
};

// Parses one text message from a page. Anything but one of the messages
// above, exactly, is refused: bad JSON, a larger message than
// kMaxMessageBytes, another version, an unknown type or key, a value of the
// wrong kind or out of range.
ParseResult ParseClientMessage(QByteArrayView text);

// True for a token of kSessionTokenLength lowercase hex digits.
bool IsSessionToken(QStringView token);
// A new random token (from the system's random source).
QString NewSessionToken();

// The unit as a page shows it; an empty field of a state message is left out.
struct UnitView {
    QString screen;        // "A1" .. "B4"
    QStringList rows;      // the 8 rows, trailing spaces cut
    QStringList keys;      // the 4 keys' accessible names
    QStringList panel;     // the variables panel's 10 lines
    QStringList setpoints; // what each room gets now, a line per room (8)
    // The unit's clock to the minute ("2027-01-04 06:30"), its rate, whether
    // it is paused, and what the page says of it (UserClock::stateText).
    QString clock;
    int clockRate = 1;
    bool clockPaused = false;
    QString clockState;
    bool operator==(const UnitView&) const = default;
};

// `restored`: when the unit was saved, for a unit restored from the state
// directory (the page says so); empty otherwise.
QByteArray EncodeWelcome(const QString& session, bool shared, QSize lcdSize, const QDateTime& restored = {});
// The parts of `now` that differ from `before` (all of them without one);
// empty when nothing differs. The clock goes as one object,
// {"at", "rate", "paused", "state"}, when any of it differs.
QByteArray EncodeState(const UnitView& now, const UnitView* before);
// At most kMaxListedErrors of the errors, and "total": how many there were.
QByteArray EncodeUploadResult(bool ok, const QStringList& errors);
QByteArray EncodeDownload(DownloadFormat format, const QByteArray& data);
QByteArray EncodeFull();
// The message of the full server, also on its page.
QString FullMessage();

// A picture: the bytes 'F', 1, then x, y, width, height as 16-bit
// little-endian numbers, then the PNG of that rectangle of the display image.
QByteArray EncodeFrame(const QImage& image, const QRect& rect);
// The smallest rectangle in which `a` and `b` (equal sizes) differ; empty
// when they are equal. The whole of `b` when the sizes differ.
QRect ChangedRect(const QImage& a, const QImage& b);

// A download's file name: memory.bin, memory.json, memory.csv or kv5.kv5state.
QString DownloadFileName(DownloadFormat format);

} // namespace kv5::web
