// The page's protocol: what the parser takes and what it refuses, the
// server's messages, and the pictures (changed rectangle, PNG) they carry.
#include "frontend/web/WebProtocol.h"
#include "frontend/web/WebTransport.h"
#include "frontend/web/WebUnit.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kv5::web {
namespace {

// Checks the page's protocol by calling its functions directly, with no server or socket. Tables
// of message texts go through ParseClientMessage, which yields either a message or a reason; views
// and pictures go through the Encode functions, whose bytes are decoded again and compared. A
// WebUnit driven by runUntil supplies a real picture, the clock's behaviour and the change flag,
// on its own millisecond time, so nothing sleeps. The last tests cover which Host and Origin
// values are let in. Accepted pairs a text with the message it must give.
struct Accepted {
    const char* text;
    ClientMessage message;
};

// The index is compared first, so std::get on b cannot throw. A type with no branch here counts as
// equal once the index matches: that is enough for ResetMessage, while the clock test compares the
// fields of ClockMessage itself.
bool Same(const ClientMessage& a, const ClientMessage& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* h = std::get_if<HelloMessage>(&a))
        return h->session == std::get<HelloMessage>(b).session;
    if (const auto* k = std::get_if<KeyMessage>(&a))
        return k->key == std::get<KeyMessage>(b).key && k->down == std::get<KeyMessage>(b).down
               && k->cancel == std::get<KeyMessage>(b).cancel;
    if (const auto* u = std::get_if<UploadMessage>(&a))
        return u->name == std::get<UploadMessage>(b).name && u->size == std::get<UploadMessage>(b).size;
    if (const auto* d = std::get_if<DownloadMessage>(&a))
        return d->format == std::get<DownloadMessage>(b).format;
    return true;
}

TEST(WebProtocol, AcceptsEachMessageExactly)
{
    // Besides one or more examples of each type, the table fixes what is tolerated: keys in
    // another order, white space around the object, and a number written 2.0 where 2 is meant.
    const Accepted cases[] = {
        {R"({"v":1,"type":"hello"})", HelloMessage{}},
        {R"({"v":1,"type":"hello","session":"0123456789abcdef0123456789abcdef"})",
         HelloMessage{QStringLiteral("0123456789abcdef0123456789abcdef")}},
        {R"({"type":"key","v":1,"key":1,"action":"down"})", KeyMessage{1, true}},
        {R"({"v":1,"type":"key","key":4,"action":"up"})", KeyMessage{4, false}},
        {R"({"v":1,"type":"key","key":2.0,"action":"up"})", KeyMessage{2, false}},
        {R"({"v":1,"type":"key","key":3,"action":"cancel"})", KeyMessage{3, false, true}},
        {R"({"v":1,"type":"reset"})", ResetMessage{}},
        {R"({"v":1,"type":"upload","name":"week.json","size":1200})", UploadMessage{QStringLiteral("week.json"), 1200}},
        {R"({"v":1,"type":"upload","name":"x","size":5000000})", UploadMessage{QStringLiteral("x"), 5000000}},
        {R"({"v":1,"type":"download","format":"bin"})", DownloadMessage{DownloadFormat::Bin}},
        {R"({"v":1,"type":"download","format":"json"})", DownloadMessage{DownloadFormat::Json}},
        {R"( {"v":1,"type":"download","format":"csv"} )", DownloadMessage{DownloadFormat::Csv}},
    };
    for (const Accepted& c : cases) {
        const ParseResult r = ParseClientMessage(QByteArrayView(c.text));
        // Must stop the test on failure, since the message is dereferenced below.
        ASSERT_TRUE(r.message) << c.text << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.isEmpty()) << c.text;
        EXPECT_TRUE(Same(*r.message, c.message)) << c.text;
    }
}

TEST(WebProtocol, RefusesEverythingElseWithAReason)
{
    // Each text has a word or phrase that its reason must contain, so the wording around it may
    // change. Most texts have a single defect: the first session token has the right 32 characters
    // but some in upper case, and the second is only too short.
    const std::pair<const char*, const char*> cases[] = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"("hello")", "not "},
        {R"({"type":"hello"})", "version"},
        {R"({"v":2,"type":"hello"})", "version"},
        {R"({"v":"1","type":"hello"})", "version"},
        {R"({"v":1})", "type is missing"},
        {R"({"v":1,"type":7})", "type is missing"},
        {R"({"v":1,"type":"press"})", "unknown message type"},
        {R"({"v":1,"type":"hello","session":"ABCDEF0123456789abcdef0123456789"})", "session"},
        {R"({"v":1,"type":"hello","session":"0123"})", "session"},
        {R"({"v":1,"type":"hello","session":12})", "session"},
        {R"({"v":1,"type":"hello","user":"x"})", "unknown key \"user\""},
        {R"({"v":1,"type":"key","key":0,"action":"down"})", "key is not"},
        {R"({"v":1,"type":"key","key":5,"action":"down"})", "key is not"},
        {R"({"v":1,"type":"key","key":1.5,"action":"down"})", "key is not"},
        {R"({"v":1,"type":"key","key":"1","action":"down"})", "key is not"},
        {R"({"v":1,"type":"key","action":"down"})", "key is not"},
        {R"({"v":1,"type":"key","key":1,"action":"press"})", "action"},
        {R"({"v":1,"type":"key","key":1})", "action"},
        {R"({"v":1,"type":"key","key":1,"action":"up","long":true})", "unknown key \"long\""},
        {R"({"v":1,"type":"reset","really":true})", "unknown key"},
        {R"({"v":1,"type":"upload","name":"a.bin","size":-1})", "size"},
        {R"({"v":1,"type":"upload","name":"a.bin","size":1e300})", "size"},
        {R"({"v":1,"type":"upload","name":"a.bin"})", "size"},
        {R"({"v":1,"type":"upload","size":10})", "name"},
        {R"({"v":1,"type":"download","format":"xml"})", "format"},
        {R"({"v":1,"type":"download"})", "format"},
    };
    // A refusal needs both halves: no message, and an error that names the cause.
    for (const auto& [text, reason] : cases) {
        const ParseResult r = ParseClientMessage(QByteArrayView(text));
        EXPECT_FALSE(r.message) << text;
        EXPECT_TRUE(r.error.contains(QLatin1String(reason))) << text << " gave: " << r.error.toStdString();
    }
}

TEST(WebProtocol, RefusesAMessageLargerThan64KB)
{
    // A valid message padded with white space to just over the limit.
    QByteArray text = R"({"v":1,"type":"reset"})";
    // Fills up to the limit exactly: 22 bytes of message and kMaxMessageBytes - 22 blanks. The
    // limit itself is still accepted, and the one blank added afterwards makes it too large.
    text.append(QByteArray(kMaxMessageBytes - text.size(), ' '));
    EXPECT_TRUE(ParseClientMessage(text).message);
    text.append(' ');
    const ParseResult r = ParseClientMessage(text);
    EXPECT_FALSE(r.message);
    EXPECT_EQ(r.error, QStringLiteral("message larger than 64 KB"));
}

TEST(WebProtocol, SessionTokensAreFreshAndWellFormed)
{
    const QString a = NewSessionToken();
    const QString b = NewSessionToken();
    EXPECT_TRUE(IsSessionToken(a)) << a.toStdString();
    EXPECT_TRUE(IsSessionToken(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(IsSessionToken(a.left(31)));
    // A token in upper case must be refused, but one that happens to hold digits only does not
    // change in upper case and would still be valid. In that case its first character is replaced
    // by "g", which is not a hexadecimal digit, so the check holds for whatever token was drawn.
    EXPECT_FALSE(IsSessionToken(a.toUpper() == a ? QStringLiteral("g") + a.mid(1) : a.toUpper()));
}

// Bytes that are not a JSON object give an empty object, so a broken message fails the comparisons
// of keys and values that follow instead of needing a check here.
QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// A view with a row, a key and a panel line, the rest empty (built field by
// field: the rest keep their defaults).
UnitView ViewOnA1()
{
    UnitView v;
    v.screen = QStringLiteral("A1");
    v.rows = QStringList{QStringLiteral("row")};
    v.keys = QStringList{QStringLiteral("Tl. 1")};
    v.panel = QStringList{QStringLiteral("Stav: A1")};
    return v;
}

// For the actions that take no value; date, time and rate keep their defaults.
ClockMessage ClockAt(ClockAction action)
{
    ClockMessage m;
    m.action = action;
    return m;
}

TEST(WebProtocol, StateSendsOnlyWhatChanged)
{
    UnitView a = ViewOnA1();
    // Without an earlier view everything that is not empty is sent, as a page that has just
    // connected needs it.
    const QJsonObject all = Json(EncodeState(a, nullptr));
    EXPECT_EQ(all.value(QLatin1String("type")).toString(), QStringLiteral("state"));
    EXPECT_EQ(all.value(QLatin1String("v")).toInt(), 1);
    // QJsonObject gives its keys in sorted order, so the expected lists are alphabetical. The
    // clock and the setpoints are missing because this view leaves them empty.
    EXPECT_EQ(all.keys(), (QStringList{"keys", "panel", "rows", "screen", "type", "v"}));
    // With nothing changed the result is no bytes at all, not a state message without content, so
    // a caller can tell that there is nothing to send.
    EXPECT_TRUE(EncodeState(a, &a).isEmpty());
    UnitView b = a;
    b.panel = QStringList{QStringLiteral("Stav: B1")};
    const QJsonObject panelOnly = Json(EncodeState(b, &a));
    EXPECT_EQ(panelOnly.keys(), (QStringList{"panel", "type", "v"}));
    EXPECT_EQ(panelOnly.value(QLatin1String("panel")).toArray().at(0).toString(), QStringLiteral("Stav: B1"));
}

TEST(WebProtocol, ClockMessagesTakeOneActionAndItsValue)
{
    // The defaults are what a message must leave untouched: a pause, for example, has to come back
    // with no date, no time and a rate of 1.
    struct Case {
        const char* text;
        ClockAction action;
        QDate date = {};
        QTime time = {};
        int rate = 1;
    };
    const Case cases[] = {
        {R"({"v":1,"type":"clock","action":"set","at":"2024-05-06T12:34"})", ClockAction::Set, QDate(2024, 5, 6),
         QTime(12, 34)},
        {R"({"v":1,"type":"clock","action":"set","at":"1970-01-01T00:00:59"})", ClockAction::Set, QDate(1970, 1, 1),
         QTime(0, 0, 59)},
        // A reading that a change to summer time skips is still one.
        {R"({"v":1,"type":"clock","action":"set","at":"2024-03-31T02:30"})", ClockAction::Set, QDate(2024, 3, 31),
         QTime(2, 30)},
        {R"({"v":1,"type":"clock","action":"rate","rate":600})", ClockAction::Rate, {}, {}, 600},
        {R"({"v":1,"type":"clock","action":"rate","rate":10.0})", ClockAction::Rate, {}, {}, 10},
        {R"({"v":1,"type":"clock","action":"pause"})", ClockAction::Pause},
        {R"({"v":1,"type":"clock","action":"resume"})", ClockAction::Resume},
        {R"({"v":1,"type":"clock","action":"step"})", ClockAction::Step},
        {R"({"v":1,"type":"clock","action":"real"})", ClockAction::Real},
    };
    for (const Case& c : cases) {
        const ParseResult r = ParseClientMessage(QByteArrayView(c.text));
        ASSERT_TRUE(r.message) << c.text << ": " << r.error.toStdString();
        // get_if gives null when the text was parsed as another type, which the assertion below
        // catches before the fields are read.
        const auto* m = std::get_if<ClockMessage>(&*r.message);
        ASSERT_NE(m, nullptr) << c.text;
        EXPECT_EQ(m->action, c.action) << c.text;
        EXPECT_EQ(m->date, c.date) << c.text;
        EXPECT_EQ(m->time, c.time) << c.text;
        EXPECT_EQ(m->rate, c.rate) << c.text;
    }
    // Covers values that are well formed but not possible, such as 30 February, 24:00 and the last
    // minute before 1970. A rate must be one of the permitted steps: 2 is refused although it is a
    // whole number. A key that belongs to another action is unknown, so "at" is refused with a
    // pause.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"v":1,"type":"clock"})", "action is not"},
        {R"({"v":1,"type":"clock","action":"faster"})", "action is not"},
        {R"({"v":1,"type":"clock","action":1})", "action is not"},
        {R"({"v":1,"type":"clock","action":"set"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"2024-05-06 12:34"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"2024-02-30T12:34"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"2024-05-06T24:00"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"1969-12-31T23:59"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"2024-05-06T12:34:5x"})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":20240506})", "at is not"},
        {R"({"v":1,"type":"clock","action":"set","at":"2024-05-06T12:34","rate":1})", "unknown key \"rate\""},
        {R"({"v":1,"type":"clock","action":"rate","rate":2})", "rate is not"},
        {R"({"v":1,"type":"clock","action":"rate","rate":60.5})", "rate is not"},
        {R"({"v":1,"type":"clock","action":"rate","rate":"60"})", "rate is not"},
        {R"({"v":1,"type":"clock","action":"rate"})", "rate is not"},
        {R"({"v":1,"type":"clock","action":"pause","at":"2024-05-06T12:34"})", "unknown key \"at\""},
        {R"({"v":1,"type":"clock","action":"step","minutes":5})", "unknown key \"minutes\""},
    };
    for (const auto& [text, reason] : refused) {
        const ParseResult r = ParseClientMessage(QByteArrayView(text));
        EXPECT_FALSE(r.message) << text;
        EXPECT_TRUE(r.error.contains(QLatin1String(reason))) << text << " gave: " << r.error.toStdString();
    }
}

TEST(WebProtocol, StateCarriesTheRoomsAndTheClockWhenTheyChange)
{
    UnitView a = ViewOnA1();
    a.setpoints = QStringList{QStringLiteral("1  21 °C  program 1, úsek 1 od 06:00")};
    a.clock = QStringLiteral("2024-05-06 12:34");
    const QJsonObject all = Json(EncodeState(a, nullptr));
    EXPECT_EQ(all.value(QLatin1String("setpoints")).toArray().at(0).toString(), a.setpoints.at(0));
    const QJsonObject clock = all.value(QLatin1String("clock")).toObject();
    EXPECT_EQ(clock.value(QLatin1String("at")).toString(), QStringLiteral("2024-05-06 12:34"));
    EXPECT_EQ(clock.value(QLatin1String("rate")).toInt(), 1);
    // The fallback is the opposite of the expected value, so a missing "paused" fails here instead
    // of passing as false. The "?" below does the same for a missing state, which must be present
    // and empty.
    EXPECT_FALSE(clock.value(QLatin1String("paused")).toBool(true));
    EXPECT_EQ(clock.value(QLatin1String("state")).toString(QStringLiteral("?")), QString());
    // Each part of the clock alone sends the whole clock, and nothing else.
    for (const auto& change : std::vector<std::function<void(UnitView&)>>{
             [](UnitView& v) { v.clockRate = 60; }, [](UnitView& v) { v.clockPaused = true; },
             [](UnitView& v) { v.clockState = QStringLiteral("čas nastaven"); },
             [](UnitView& v) { v.clock = QStringLiteral("2024-05-06 12:35"); }}) {
        // Every round starts again from a, so each change is tested alone and not on top of the
        // ones before.
        UnitView b = a;
        change(b);
        EXPECT_EQ(Json(EncodeState(b, &a)).keys(), (QStringList{"clock", "type", "v"}));
    }
    UnitView c = a;
    // One room differs, yet the list is sent under its single key, and the clock, which did not
    // change, stays out.
    c.setpoints[0] = QStringLiteral("1  18 °C  program 1, úsek 2 od 22:00");
    EXPECT_EQ(Json(EncodeState(c, &a)).keys(), (QStringList{"setpoints", "type", "v"}));
}

// The unit of a page: its clock set, sped up and paused as the page asks,
// read from what its LCD shows and what its state says.
TEST(WebUnitClock, SetSpedUpPausedAndRealAgain)
{
    // The date and time given here are what the clock returns to at the end, when the page asks
    // for the real time again.
    WebUnit unit(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0)));
    // Reads the time from the fourth row of the LCD. The row may have a blank in place of the
    // colon, so "12 34" is read as "12:34"; a missing row gives an empty string and fails the
    // comparison.
    const auto shownTime = [&unit] {
        return unit.view().rows.value(3).trimmed().replace(QLatin1Char(' '), QLatin1Char(':'));
    };
    unit.changeClock(ClockMessage{ClockAction::Set, QDate(2024, 5, 6), QTime(12, 34, 10)});
    // A change is seen on the LCD only after the unit has run, so each step is followed by some
    // time. Here 12:34:10 and 1.5 s stay within the same minute.
    unit.runUntil(unit.nowMs() + 1500);
    EXPECT_EQ(shownTime(), QStringLiteral("12:34"));
    EXPECT_EQ(unit.view().clock, QStringLiteral("2024-05-06 12:34"));
    EXPECT_EQ(unit.view().clockState, QStringLiteral("čas nastaven"));
    EXPECT_EQ(unit.view().setpoints.size(), 8);
    unit.changeClock(ClockMessage{ClockAction::Rate, {}, {}, 600});
    // At rate 600 one second of the unit's time is 600 s on its clock, so about 12:34:11 becomes
    // 12:44:11.
    unit.runUntil(unit.nowMs() + 1000);
    EXPECT_EQ(shownTime(), QStringLiteral("12:44"));
    EXPECT_EQ(unit.view().clockRate, 600);
    unit.changeClock(ClockAt(ClockAction::Pause));
    // Five seconds at the rate of before would add 50 minutes, so an unchanged 12:44 shows that
    // the pause holds.
    unit.runUntil(unit.nowMs() + 5000);
    EXPECT_EQ(shownTime(), QStringLiteral("12:44"));
    EXPECT_TRUE(unit.view().clockPaused);
    EXPECT_EQ(unit.view().clockState, QStringLiteral("čas pozastaven"));
    // A step moves the paused clock on by one minute, from 12:44 to 12:45, and does not set it
    // going again, as the skipped hour below shows.
    unit.changeClock(ClockAt(ClockAction::Step));
    unit.runUntil(unit.nowMs() + 1500);
    EXPECT_EQ(shownTime(), QStringLiteral("12:45"));
    // Nobody watched for an hour: a paused clock stays where it was.
    unit.skipClock(3600 * 1000);
    EXPECT_EQ(unit.view().clock, QStringLiteral("2024-05-06 12:45"));
    unit.changeClock(ClockAt(ClockAction::Real));
    unit.runUntil(unit.nowMs() + 1500);
    EXPECT_EQ(unit.view().clockState, QString());
    // Only the date and the hour are compared. The runs in this test add up to 10.5 s, which
    // leaves the real time in the hour of 08; neither the ten minutes at high rate nor the skipped
    // hour may show in it.
    EXPECT_EQ(unit.view().clock.left(13), QStringLiteral("2024-05-06 08"));
}

TEST(WebProtocol, ServerMessagesCarryVersionAndType)
{
    const QJsonObject welcome = Json(EncodeWelcome(QStringLiteral("t"), true, QSize(301, 72)));
    EXPECT_EQ(welcome.value(QLatin1String("type")).toString(), QStringLiteral("welcome"));
    EXPECT_EQ(welcome.value(QLatin1String("width")).toInt(), 301);
    EXPECT_TRUE(welcome.value(QLatin1String("shared")).toBool());
    const QJsonObject download = Json(EncodeDownload(DownloadFormat::Csv, QByteArray("a,b\n")));
    EXPECT_EQ(download.value(QLatin1String("name")).toString(), QStringLiteral("memory.csv"));
    // The contents travel as base64 because JSON strings cannot hold arbitrary bytes; decoding
    // must give back the same bytes, the line end included.
    EXPECT_EQ(QByteArray::fromBase64(download.value(QLatin1String("data")).toString().toLatin1()), QByteArray("a,b\n"));
    const QJsonObject full = Json(EncodeFull());
    EXPECT_TRUE(full.value(QLatin1String("message")).toString().contains(QStringLiteral("plno, zkuste později")));
    const QJsonObject result = Json(EncodeUploadResult(false, {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(result.value(QLatin1String("ok")).toBool());
    EXPECT_EQ(result.value(QLatin1String("errors")).toArray().size(), 2);
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QStringLiteral("e%1").arg(i);
    const QJsonObject capped = Json(EncodeUploadResult(false, many));
    EXPECT_EQ(capped.value(QLatin1String("errors")).toArray().size(), kMaxListedErrors);
    // The first errors are kept, e0 to e99, and the rest are cut, while "total" still gives all
    // 250, so that the page can say how many there were.
    EXPECT_EQ(capped.value(QLatin1String("errors")).toArray().last().toString(), QStringLiteral("e99"));
    EXPECT_EQ(capped.value(QLatin1String("total")).toInt(), 250);
}

TEST(WebProtocol, ChangedRectIsTheSmallestRectangleOfDifferences)
{
    QImage a(40, 20, QImage::Format_RGB32);
    a.fill(Qt::white);
    // The two images share their pixels until the first setPixel, which gives b a copy of its own;
    // a stays white throughout.
    QImage b = a;
    EXPECT_TRUE(ChangedRect(a, b).isEmpty());
    b.setPixel(3, 4, qRgb(0, 0, 0));
    EXPECT_EQ(ChangedRect(a, b), QRect(3, 4, 1, 1));
    b.setPixel(30, 2, qRgb(0, 0, 0));
    b.setPixel(10, 15, qRgb(0, 0, 0));
    // The three dots span x from 3 to 30 and y from 2 to 15. QRect made from two points includes
    // both corners, so this is 28 by 14 dots, and the first dot lies inside it without being a
    // corner.
    EXPECT_EQ(ChangedRect(a, b), QRect(QPoint(3, 2), QPoint(30, 15)));
    // Two opposite corners are enough to make the rectangle the whole image, although almost no
    // dots between them differ.
    b.setPixel(0, 19, qRgb(1, 1, 1));
    b.setPixel(39, 0, qRgb(1, 1, 1));
    EXPECT_EQ(ChangedRect(a, b), b.rect());
    // With no earlier picture, as for the first frame, everything counts as changed.
    EXPECT_EQ(ChangedRect(QImage(), b), b.rect());
}

TEST(WebProtocol, AFrameIsItsRectangleAsPngWithItsPlace)
{
    WebUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    // Brought to the same format as the decoded picture below, so that the comparison is about
    // dots and not about how they are stored.
    const QImage image = unit.displayImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect(12, 9, 60, 18);
    const QByteArray frame = EncodeFrame(image, rect);
    // Ten bytes of header come before the picture; the test stops here if there are no more,
    // because the reads below index the header without checking.
    ASSERT_GT(frame.size(), 10);
    EXPECT_EQ(frame.at(0), 'F');
    EXPECT_EQ(frame.at(1), 1);
    // Each number takes two bytes, the low one first: a width of 60 is 60, 0. The cast to uchar
    // keeps a byte of 128 or more from turning negative where char is signed.
    const auto u16 = [&frame](int at) { return int(uchar(frame.at(at))) | int(uchar(frame.at(at + 1))) << 8; };
    EXPECT_EQ(QRect(u16(2), u16(4), u16(6), u16(8)), rect);
    QByteArray png = frame.mid(10);
    // QBuffer works on png itself and the reader on the buffer, so both must live until the
    // picture has been read.
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    const QImage decoded = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded, image.copy(rect)) << "every dot as the display image has it";
}

// The server looks at a unit's view only when the unit says that what it
// shows changed, so a change that only the panel shows must say so too.
TEST(WebProtocol, AUnitTellsOfEveryChangeOfWhatItShowsAndOfNothingElse)
{
    WebUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    // Taking the flag also clears it, which is why the second call, with no time passed, must give
    // false.
    EXPECT_TRUE(unit.takeDisplayChanged()) << "the first screen";
    EXPECT_FALSE(unit.takeDisplayChanged()) << "taken";
    unit.runUntil(500);
    EXPECT_FALSE(unit.takeDisplayChanged()) << "A1 within its first second";
    unit.key(3, true);
    // Stops well before the first full second, so that the flag can come only from the key and not
    // from the clock.
    unit.runUntil(505);
    EXPECT_TRUE(unit.takeDisplayChanged()) << "a key down on A1 shows on the panel alone";
    EXPECT_EQ(unit.view().panel.value(1), QStringLiteral("Poslední zmáč. tlač.: Tl.3"));
    unit.key(3, false);
    unit.runUntil(600);
    // The result is dropped on purpose: it clears what releasing the key changed, so that the next
    // check sees only the time from 600 to 900 ms.
    unit.takeDisplayChanged();
    unit.runUntil(900);
    EXPECT_FALSE(unit.takeDisplayChanged()) << "nothing since";
    // Crosses 1000 ms, where the clock moves on to its next second.
    unit.runUntil(1100);
    EXPECT_TRUE(unit.takeDisplayChanged()) << "the clock's next second";
}

TEST(WebPolicy, HostNamesAreAddressesLocalhostOrAllowedOnes)
{
    // A plain entry allows that name alone. One with a leading dot allows the domain and all names
    // below it, so "lab.example" and "a.lab.example" pass while "xlab.example", which only ends in
    // the same letters, does not.
    const QStringList allowed{QStringLiteral("kv5.example.org"), QStringLiteral(".lab.example")};
    // Case and port do not matter, and address literals pass without being listed: rebinding needs
    // a name whose DNS answer can change. An allowed name must match to its end, so one with
    // ".evil" behind it is refused, as are an empty host and a bracket that is never closed.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:8080", true},
        {"[::1]:8080", true},
        {"192.168.1.20", true},
        {"localhost:8080", true},
        {"LOCALHOST", true},
        {"app.localhost:1", true},
        {"kv5.example.org", true},
        {"KV5.example.org:443", true},
        {"a.lab.example", true},
        {"lab.example", true},
        {"evil.example:8080", false},
        {"kv5.example.org.evil", false},
        {"notlocalhost", false},
        {"", false},
        {"[::1", false},
        {"xlab.example", false},
    };
    for (const auto& [host, ok] : cases)
        EXPECT_EQ(HostAllowed(QByteArrayView(host), allowed), ok) << host;
}

TEST(WebPolicy, OriginsMatchSchemeHostAndPort)
{
    // An origin listed here is accepted whatever the request's host is, but only with its own
    // scheme and port.
    const QStringList allowed{QStringLiteral("https://kv5.example.org")};
    struct Case {
        const char* origin;
        const char* host;
        const char* scheme;
        bool ok;
    };
    // Without a listed origin, scheme, host and port must all agree with the request. A missing
    // port means the scheme's default, so ":443" equals none under https, while 8081 against 8080
    // fails. A path makes the value invalid as an origin, and "null" matches nothing.
    const Case cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", "http", true},
        {"", "127.0.0.1:8080", "http", true}, // a program, not a page
        {"https://127.0.0.1:8080", "127.0.0.1:8080", "http", false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", "http", false},
        {"http://evil.example:8080", "127.0.0.1:8080", "http", false},
        {"https://kv5.example.org", "kv5.example.org", "https", true},
        {"https://kv5.example.org:443", "kv5.example.org", "https", true},
        {"http://kv5.example.org", "kv5.example.org", "https", false},
        {"https://kv5.example.org", "127.0.0.1:8080", "http", true}, // allowed by name
        {"https://kv5.example.org:8443", "127.0.0.1:8080", "http", false},
        {"null", "127.0.0.1:8080", "http", false},
        {"file://", "127.0.0.1:8080", "http", false},
        {"http://127.0.0.1:8080/path", "127.0.0.1:8080", "http", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OriginAllowed(QByteArrayView(c.origin), QByteArrayView(c.host), QByteArrayView(c.scheme), allowed),
                  c.ok)
            << c.origin << " for " << c.host;
}

} // namespace
} // namespace kv5::web
