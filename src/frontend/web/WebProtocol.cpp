/*
 * Translates between the web page's messages and the server's types. ParseClientMessage() checks
 * size, JSON, version and type in that order, then ParseObject() checks the keys and values of the
 * one message type and returns either a typed message or a reason for refusal. In the other
 * direction the encoders start from a common envelope and add their fields as compact JSON, except
 * for pictures, which EncodeFrame() packs as a binary header and a PNG. ChangedRect() finds the
 * area of a picture that differs, in the form EncodeFrame() takes. The functions keep no state
 * between calls; EncodeState() is given the earlier view by its caller.
 */
#include "frontend/web/WebProtocol.h"

#include "host/LocalClock.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace kv5::web {

namespace {

// A refusal has no message and a reason; the successful returns below have a message and an empty
// reason.
ParseResult Refuse(const QString& why) { return {std::nullopt, why}; }


// An integer value within [lo, hi], else nothing.
std::optional<qint64> Integer(const QJsonValue& value, qint64 lo, qint64 hi)
{
    // No conversion from text: the string "3" is refused where the number 3 is accepted.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // JSON numbers arrive as doubles, so 2.0 passes and 2.5 does not. The range is checked before
    // the cast below, because casting a double that does not fit the integer type is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(lo) || d > double(hi))
        return std::nullopt;
    return static_cast<qint64>(d);
}

// {"type":"clock", ...}: the action and the one value it takes.
template <class OnlyKeys>
ParseResult ParseClock(const QJsonObject& o, const OnlyKeys& onlyKeys)
{
    const QJsonValue action = o.value(QLatin1String("action"));
    QString unknown;
    if (action == QLatin1String("set")) {
        // `unknown` receives the name of an unexpected key, or stays empty when there is none.
        // Keys are checked before values, so a misspelt key is named instead of being reported as
        // a missing value.
        if (!(unknown = onlyKeys({QLatin1StringView("action"), QLatin1StringView("at")})).isEmpty())
            return Refuse(QStringLiteral("clock: unknown key \"%1\"").arg(unknown));
        const QJsonValue at = o.value(QLatin1String("at"));
        const QString text = at.toString();
        // Date and time apart: a local time that a change to summer time
        // skips is still a reading (EpochMsOfLocal takes it).
        QDate date;
        QTime time;
        // "2024-05-01T12:30" has 16 characters and with ":45" it has 19; a zone suffix such as "Z"
        // makes the length wrong. The length test must come first, as at(10) needs an index within
        // the text.
        if (at.isString() && (text.size() == 16 || text.size() == 19) && text.at(10) == QLatin1Char('T')) {
            date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
            time = QTime::fromString(text.mid(11),
                                     text.size() == 16 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
        }
        // A text that failed the layout test leaves both null, and null dates and times are not
        // valid, so it is refused here as well.
        if (!date.isValid() || !time.isValid() || date.year() < 1970)
            return Refuse(QStringLiteral("clock: at is not a date and time YYYY-MM-DDTHH:MM[:SS]"));
        // The trailing 1 fills the rate field, which has a meaning only for the "rate" action.
        return {ClockMessage{ClockAction::Set, date, time, 1}, {}};
    }
    if (action == QLatin1String("rate")) {
        if (!(unknown = onlyKeys({QLatin1StringView("action"), QLatin1StringView("rate")})).isEmpty())
            return Refuse(QStringLiteral("clock: unknown key \"%1\"").arg(unknown));
        // The range only narrows the value to something that fits an int; the list decides. A rate
        // of 5 is within 1 to 600 but is refused because it is not in kRates.
        const auto rate = Integer(o.value(QLatin1String("rate")), 1, 600);
        if (!rate
            || std::find(std::begin(UserClock::kRates), std::end(UserClock::kRates), *rate)
                   == std::end(UserClock::kRates))
            return Refuse(QStringLiteral("clock: rate is not 1, 10, 60 or 600"));
        return {ClockMessage{ClockAction::Rate, {}, {}, static_cast<int>(*rate)}, {}};
    }
    // The actions that carry no value, so only the "action" key is allowed beside the common ones.
    static const std::array<std::pair<const char*, ClockAction>, 4> plain{{{"pause", ClockAction::Pause},
                                                                           {"resume", ClockAction::Resume},
                                                                           {"step", ClockAction::Step},
                                                                           {"real", ClockAction::Real}}};
    for (const auto& [name, kind] : plain) {
        if (action != QLatin1String(name))
            continue;
        if (!(unknown = onlyKeys({QLatin1StringView("action")})).isEmpty())
            return Refuse(QStringLiteral("clock: unknown key \"%1\"").arg(unknown));
        return {ClockMessage{kind, {}, {}, 1}, {}};
    }
    return Refuse(
        QStringLiteral("clock: action is not \"set\", \"rate\", \"pause\", \"resume\", \"step\" or \"real\""));
}

// Picks the branch by type. Each branch first names the keys it allows, then checks the values; a
// new message type needs both.
ParseResult ParseObject(const QJsonObject& o)
{
    const QString type = o.value(QLatin1String("type")).toString();
    const auto onlyKeys = [&o](std::initializer_list<QLatin1StringView> extra) -> QString {
        // "v" and "type" belong to every message, so the branches list only their own keys. For a
        // reset with an extra "x" the result is "x".
        std::vector<QLatin1StringView> all{QLatin1StringView("v"), QLatin1StringView("type")};
        all.insert(all.end(), extra);
        for (auto it = o.begin(); it != o.end(); ++it)
            if (std::find(all.begin(), all.end(), it.key()) == all.end())
                return it.key();
        return QString();
    };
    QString unknown;
    if (type == QLatin1String("hello")) {
        if (!(unknown = onlyKeys({QLatin1StringView("session")})).isEmpty())
            return Refuse(QStringLiteral("hello: unknown key \"%1\"").arg(unknown));
        HelloMessage hello;
        // The session is optional, but once present it must be well formed: null or a malformed
        // token refuses the whole hello instead of counting as absent.
        if (o.contains(QLatin1String("session"))) {
            const QJsonValue s = o.value(QLatin1String("session"));
            if (!s.isString() || !IsSessionToken(s.toString()))
                return Refuse(QStringLiteral("hello: session is not a session token"));
            hello.session = s.toString();
        }
        return {hello, {}};
    }
    if (type == QLatin1String("key")) {
        if (!(unknown = onlyKeys({QLatin1StringView("key"), QLatin1StringView("action")})).isEmpty())
            return Refuse(QStringLiteral("key: unknown key \"%1\"").arg(unknown));
        const auto key = Integer(o.value(QLatin1String("key")), 1, 4);
        if (!key)
            return Refuse(QStringLiteral("key: key is not 1, 2, 3 or 4"));
        const QJsonValue action = o.value(QLatin1String("action"));
        // A missing action compares unequal to all three words and is refused here too.
        if (action != QLatin1String("down") && action != QLatin1String("up") && action != QLatin1String("cancel"))
            return Refuse(QStringLiteral("key: action is not \"down\", \"up\" or \"cancel\""));
        // "up" is the case where both flags are false.
        return {KeyMessage{static_cast<int>(*key), action == QLatin1String("down"), action == QLatin1String("cancel")},
                {}};
    }
    if (type == QLatin1String("reset")) {
        if (!(unknown = onlyKeys({})).isEmpty())
            return Refuse(QStringLiteral("reset: unknown key \"%1\"").arg(unknown));
        return {ResetMessage{}, {}};
    }
    if (type == QLatin1String("upload")) {
        if (!(unknown = onlyKeys({QLatin1StringView("name"), QLatin1StringView("size")})).isEmpty())
            return Refuse(QStringLiteral("upload: unknown key \"%1\"").arg(unknown));
        const QJsonValue name = o.value(QLatin1String("name"));
        if (!name.isString() || name.toString().size() > 255)
            return Refuse(QStringLiteral("upload: name is not a file name"));
        // The size is checked by the server, which answers a too large one
        // with a message instead of closing the connection.
        const auto size = Integer(o.value(QLatin1String("size")), 0, qint64(1) << 50);
        // Zero is accepted. The upper bound of 2^50 lies below 2^53, up to which a double holds
        // every integer exactly, so the size is not rounded.
        if (!size)
            return Refuse(QStringLiteral("upload: size is not a number of bytes"));
        return {UploadMessage{name.toString(), *size}, {}};
    }
    if (type == QLatin1String("download")) {
        if (!(unknown = onlyKeys({QLatin1StringView("format")})).isEmpty())
            return Refuse(QStringLiteral("download: unknown key \"%1\"").arg(unknown));
        const QJsonValue f = o.value(QLatin1String("format"));
        if (f == QLatin1String("bin"))
            return {DownloadMessage{DownloadFormat::Bin}, {}};
        if (f == QLatin1String("json"))
            return {DownloadMessage{DownloadFormat::Json}, {}};
        if (f == QLatin1String("csv"))
            return {DownloadMessage{DownloadFormat::Csv}, {}};
        if (f == QLatin1String("state"))
            return {DownloadMessage{DownloadFormat::State}, {}};
        return Refuse(QStringLiteral("download: format is not \"bin\", \"json\", \"csv\" or \"state\""));
    }
    if (type == QLatin1String("clock"))
        return ParseClock(o, onlyKeys);
    return Refuse(QStringLiteral("unknown message type"));
}

QByteArray Compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Puts in exactly two keys. EncodeState() relies on that count to tell whether anything was added.
QJsonObject Envelope(const char* type)
{
    return QJsonObject{{QStringLiteral("v"), kProtocolVersion}, {QStringLiteral("type"), QLatin1String(type)}};
}

// Low byte first: 320 is 0x0140 and goes out as 40 01. Only the low 16 bits are written, so the
// value must lie within 0 to 65535.
void PutU16(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

} // namespace

ParseResult ParseClientMessage(QByteArrayView text)
{
    // Checked before parsing, so that an oversized message costs no JSON work.
    if (text.size() > kMaxMessageBytes)
        return Refuse(QStringLiteral("message larger than 64 KB"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return Refuse(QStringLiteral("not JSON: ") + error.errorString());
    // An array is valid JSON too, but has no keys to read.
    if (!doc.isObject())
        return Refuse(QStringLiteral("not a JSON object"));
    const QJsonObject o = doc.object();
    // With equal bounds, Integer() accepts just the one version; a missing "v" fails as not being
    // a number.
    const auto version = Integer(o.value(QLatin1String("v")), kProtocolVersion, kProtocolVersion);
    if (!version)
        return Refuse(QStringLiteral("protocol version is not 1"));
    if (!o.value(QLatin1String("type")).isString())
        return Refuse(QStringLiteral("type is missing"));
    return ParseObject(o);
}

// Accepts lower-case hex digits only, the form toHex() gives in NewSessionToken(). Upper case is
// refused.
bool IsSessionToken(QStringView token)
{
    if (token.size() != kSessionTokenLength)
        return false;
    for (const QChar c : token)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

// Four 32-bit words are 16 bytes, hence 32 hex digits; kSessionTokenLength has to agree or
// IsSessionToken() would refuse new tokens. The system generator draws on the operating system's
// secure randomness, so that one token does not help to guess another.
QString NewSessionToken()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex());
}

QByteArray EncodeWelcome(const QString& session, bool shared, QSize lcdSize, const QDateTime& restored)
{
    QJsonObject o = Envelope("welcome");
    o.insert(QStringLiteral("session"), session);
    o.insert(QStringLiteral("shared"), shared);
    o.insert(QStringLiteral("width"), lcdSize.width());
    o.insert(QStringLiteral("height"), lcdSize.height());
    // The key is present only when a restored unit has a time, so its absence means there is none
    // to report.
    if (restored.isValid())
        o.insert(QStringLiteral("restored"), restored.toUTC().toString(Qt::ISODate));
    return Compact(o);
}

// With no `before` this gives the whole state, otherwise only the fields that changed. An empty
// result means there is nothing to send.
QByteArray EncodeState(const UnitView& now, const UnitView* before)
{
    QJsonObject o = Envelope("state");
    if (!before || before->screen != now.screen)
        o.insert(QStringLiteral("screen"), now.screen);
    const auto list = [&o](const char* name, const QStringList& now, const QStringList* before) {
        if (!before || *before != now)
            o.insert(QLatin1String(name), QJsonArray::fromStringList(now));
    };
    list("rows", now.rows, before ? &before->rows : nullptr);
    list("keys", now.keys, before ? &before->keys : nullptr);
    list("panel", now.panel, before ? &before->panel : nullptr);
    // The rooms and the clock, left out of a whole state while empty.
    if (before ? before->setpoints != now.setpoints : !now.setpoints.isEmpty())
        o.insert(QStringLiteral("setpoints"), QJsonArray::fromStringList(now.setpoints));
    // The four clock values travel together: a change of one sends all, so the receiver never has
    // to merge a partial clock. Against an earlier view, a clock or list that became empty is
    // still sent, which lets the page clear it.
    if (before ? before->clock != now.clock || before->clockRate != now.clockRate
                     || before->clockPaused != now.clockPaused || before->clockState != now.clockState
               : !now.clock.isEmpty())
        o.insert(QStringLiteral("clock"), QJsonObject{{QStringLiteral("at"), now.clock},
                                                      {QStringLiteral("rate"), now.clockRate},
                                                      {QStringLiteral("paused"), now.clockPaused},
                                                      {QStringLiteral("state"), now.clockState}});
    // The envelope alone has two keys, so more than two means that some field was added.
    return o.size() > 2 ? Compact(o) : QByteArray();
}

QByteArray EncodeUploadResult(bool ok, const QStringList& errors)
{
    QJsonObject o = Envelope("upload-result");
    o.insert(QStringLiteral("ok"), ok);
    o.insert(QStringLiteral("errors"), QJsonArray::fromStringList(errors.mid(0, kMaxListedErrors)));
    // The full count, while the list above is cut at kMaxListedErrors; the difference tells how
    // many were left out.
    o.insert(QStringLiteral("total"), int(errors.size()));
    return Compact(o);
}

QByteArray EncodeDownload(DownloadFormat format, const QByteArray& data)
{
    QJsonObject o = Envelope("download");
    o.insert(QStringLiteral("name"), DownloadFileName(format));
    o.insert(QStringLiteral("mime"), format == DownloadFormat::Json  ? QStringLiteral("application/json")
                                     : format == DownloadFormat::Csv ? QStringLiteral("text/csv")
                                                                     : QStringLiteral("application/octet-stream"));
    // JSON strings cannot carry arbitrary bytes, so the file goes as base64, four characters for
    // every three bytes.
    o.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
    return Compact(o);
}

QString FullMessage() { return QStringLiteral("Server je plno, zkuste později."); }

QByteArray EncodeFull()
{
    QJsonObject o = Envelope("full");
    o.insert(QStringLiteral("message"), FullMessage());
    return Compact(o);
}

// The header is 10 bytes: the letter F, the version, then x, y, width and height as 16-bit
// numbers; the PNG follows directly. Quality 0 asks for the strongest PNG compression.
QByteArray EncodeFrame(const QImage& image, const QRect& rect)
{
    QByteArray out;
    out.append('F');
    out.append(static_cast<char>(kProtocolVersion));
    PutU16(out, rect.x());
    PutU16(out, rect.y());
    PutU16(out, rect.width());
    PutU16(out, rect.height());
    QBuffer buffer(&out);
    // Append keeps the header already in `out`; opening for plain writing would empty it first.
    buffer.open(QIODevice::Append);
    // The LCD has a handful of colours: as a palette image its PNG is a few
    // bytes per changed character.
    image.copy(rect)
        .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
        .save(&buffer, "PNG", 0);
    return out;
}

// Returns the smallest rectangle holding all changes for 32-bit images, a null one when the
// pictures are equal, and the whole of `b` when size or format differ and the pixels cannot be
// compared.
QRect ChangedRect(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return b.rect();
    // These start as an empty span, left beyond the last column and right before the first, so the
    // first changed row sets both.
    int top = -1, bottom = -1, left = b.width(), right = -1;
    // Counts the pixel bytes only. Scan lines are padded to a multiple of four bytes, and
    // differing padding must not count as a change: at 8 bits, 101 pixels use 101 of 104 bytes.
    const qsizetype lineBytes = static_cast<qsizetype>(b.width()) * b.depth() / 8;
    for (int y = 0; y < b.height(); ++y) {
        const uchar* la = a.constScanLine(y);
        const uchar* lb = b.constScanLine(y);
        if (std::memcmp(la, lb, static_cast<std::size_t>(lineBytes)) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        if (b.depth() == 32) {
            const auto* pa = reinterpret_cast<const quint32*>(la);
            const auto* pb = reinterpret_cast<const quint32*>(lb);
            int x = 0;
            // Stops at the leftmost change found so far, as only a pixel further left can widen
            // the span; the loop from the right does the same. If one row changed at 5 and 9 and
            // the next only at 7, the span stays 5 to 9.
            while (x < left && pa[x] == pb[x])
                ++x;
            left = std::min(left, x);
            int r = b.width() - 1;
            while (r > right && pa[r] == pb[r])
                --r;
            right = std::max(right, r);
        } else {
            // At other depths a pixel is not one 32-bit word, so the full width of the row is
            // taken.
            left = 0;
            right = b.width() - 1;
        }
    }
    if (top < 0)
        return {};
    // Both corners are inclusive: left 5 and right 9 make a width of 5.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QString DownloadFileName(DownloadFormat format)
{
    // Having no default case lets the compiler warn when a new format is not handled here.
    switch (format) {
    case DownloadFormat::Json: return QStringLiteral("memory.json");
    case DownloadFormat::Csv: return QStringLiteral("memory.csv");
    case DownloadFormat::State: return QStringLiteral("kv5.kv5state");
    case DownloadFormat::Bin: break;
    }
    return QStringLiteral("memory.bin");
}

} // namespace kv5::web
