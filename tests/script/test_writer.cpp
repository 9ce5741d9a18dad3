// The text of a recorded script: presses and holds that stay on their side
// of the long-press second, waits that carry their rounding so that every
// event comes within 5 ms of its moment, down/up where presses overlap, and
// the checks of what changed, without the rows that follow the clock.

#include "script/ScriptWriter.h"

#include "script/Script.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace kv5::script {
namespace {

using Kind = RecordedEvent::Kind;

const QDateTime kStart(QDate(2024, 5, 6), QTime(14, 3, 27));

RecordedScreen Screen(int screen, std::initializer_list<std::pair<int, const char*>> rows = {})
{
    RecordedScreen s{screen, QStringList(8, QString(50, QLatin1Char(' ')))};
    for (const auto& [row, text] : rows)
        s.rows[row - 1] = QString::fromUtf8(text).leftJustified(50);
    return s;
}

RecordedEvent Event(Kind kind, std::int64_t at, int key = 0)
{
    RecordedEvent e;
    e.kind = kind;
    e.atMs = at;
    e.key = key;
    return e;
}

RecordedEvent Down(std::int64_t at, int key) { return Event(Kind::KeyDown, at, key); }

RecordedEvent Load(std::int64_t at, const QString& file)
{
    RecordedEvent e = Event(Kind::MemoryLoad, at);
    e.file = file;
    return e;
}

RecordedEvent Up(std::int64_t at, int key, bool longPress = false, std::optional<RecordedScreen> answer = Screen(1),
                 RecordedScreen before = Screen(1))
{
    RecordedEvent e = Event(Kind::KeyUp, at, key);
    e.longPress = longPress;
    e.before = std::move(before);
    e.answer = std::move(answer);
    return e;
}

QStringList Commands(const QDateTime& start, const std::vector<RecordedEvent>& events)
{
    QStringList lines = RecordedScriptText({start, QStringLiteral("walk.bin")}, events).split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.isEmpty() || line.startsWith(QLatin1Char('#')); });
    return lines;
}

// The commands after `memory load` and `clock`.
QStringList Body(const std::vector<RecordedEvent>& events, const QDateTime& start = kStart)
{
    return Commands(start, events).mid(2);
}

std::int64_t Milliseconds(const QString& duration)
{
    static const QRegularExpression part(QStringLiteral("(\\d+)(h|ms|m|s)"));
    std::int64_t ms = 0;
    for (const auto& m : part.globalMatch(duration)) {
        const std::int64_t n = m.captured(1).toLongLong();
        const QString unit = m.captured(2);
        ms += n
              * (unit == QLatin1String("h")   ? 3600000
                 : unit == QLatin1String("m") ? 60000
                 : unit == QLatin1String("s") ? 1000
                                              : 1);
    }
    return ms;
}

// When each key event of the script reaches the unit in `kv5 run`, counted
// from the `clock` command: an event comes 1 ms after its command, which
// then runs 3 ms more; `press` holds 100 ms.
std::vector<std::int64_t> ReplayedEventTimes(const QStringList& body)
{
    std::vector<std::int64_t> times;
    std::int64_t now = 0;
    for (const QString& line : body) {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w[0] == QLatin1String("wait")) {
            now += Milliseconds(w[1]);
        } else if (w[0] == QLatin1String("press") || w[0] == QLatin1String("hold")) {
            const std::int64_t hold = w[0] == QLatin1String("press") ? 100 : Milliseconds(w[2]);
            times.push_back(now + 1);
            times.push_back(now + 1 + hold);
            now += hold + 4;
        } else if (w[0] == QLatin1String("down") || w[0] == QLatin1String("up") || w[0] == QLatin1String("reset")) {
            times.push_back(now + 1);
            now += 4;
        }
    }
    return times;
}

TEST(RecordedScript, StartsWithTheDateTheMemoryAndTheClock)
{
    const QString text = RecordedScriptText({kStart.addMSecs(437), QStringLiteral("walk.bin")}, {});
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("# Recorded in the KV5 emulator's window on 2024-05-06 at 14:03:27."));
    EXPECT_EQ(Commands(kStart.addMSecs(437), {}),
              (QStringList{QStringLiteral("memory load walk.bin"), QStringLiteral("clock 2024-05-06 14:03:27")}));
    EXPECT_TRUE(text.contains(QStringLiteral("437 ms"))) << text.toStdString();
}

TEST(RecordedScript, AFileNameWithSpacesIsQuoted)
{
    const QStringList commands = Commands(kStart, {Load(50, QStringLiteral("my walk-1.bin"))});
    EXPECT_EQ(commands.last(), QStringLiteral("memory load \"my walk-1.bin\""));
}

// The held time rounded to 10 ms, on the side of the second the unit saw.
TEST(RecordedScript, TheHeldTimeStaysShortOrLong)
{
    struct Case {
        std::int64_t heldMs;
        bool longPress;
        const char* command;
    };
    const Case cases[] = {
        {100, false, "press 2"},       {97, false, "press 2"},         {104, false, "press 2"},
        {105, false, "hold 2 110ms"},  {0, false, "hold 2 10ms"},      {4, false, "hold 2 10ms"},
        {44, false, "hold 2 40ms"},    {994, false, "hold 2 990ms"},   {996, false, "hold 2 990ms"},
        {1000, false, "hold 2 990ms"}, {1000, true, "hold 2 1s"},      {1004, true, "hold 2 1s"},
        {1005, true, "hold 2 1s10ms"}, {1499, true, "hold 2 1s500ms"}, {61234, true, "hold 2 1m1s230ms"},
    };
    for (const Case& c : cases) {
        const QStringList body = Body({Down(500, 2), Up(500 + c.heldMs, 2, c.longPress)});
        ASSERT_GE(body.size(), 2) << c.heldMs;
        EXPECT_EQ(body.at(1), QString::fromLatin1(c.command)) << c.heldMs << (c.longPress ? " long" : " short");
    }
}

// Presses 13 to 17 ms apart, each a few ms long: rounded one by one, the
// waits would drift; carried, every event comes within 5 ms of its moment
// (or later, where the replay's commands need more time than the window took).
TEST(RecordedScript, TheWaitsCarryTheirRounding)
{
    for (const int phaseMs : {0, 3, 437, 999}) {
        std::vector<RecordedEvent> events;
        std::vector<std::int64_t> targets;
        std::int64_t t = 21;
        for (int i = 0; i < 60; ++i) {
            const std::int64_t hold = 3 + (i * 7) % 90;
            events.push_back(Down(t, 1 + i % 4));
            events.push_back(Up(t + hold, 1 + i % 4));
            targets.push_back(t + phaseMs);
            targets.push_back(t + hold + phaseMs);
            t += hold + 13 + (i * 5) % 260;
            if (i % 10 == 9)
                t += 12345; // a long pause
        }
        const std::vector<std::int64_t> replayed = ReplayedEventTimes(Body(events, kStart.addMSecs(phaseMs)));
        ASSERT_EQ(replayed.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); i += 2) {
            // The key goes down within 5 ms of its moment; the release
            // follows after the held time rounded (10 ms at least).
            EXPECT_LE(std::abs(replayed[i] - targets[i]), 5) << "phase " << phaseMs << ", event " << i;
            EXPECT_LE(std::abs(replayed[i + 1] - targets[i + 1]), 12) << "phase " << phaseMs << ", event " << i + 1;
        }
    }
}

// Presses that overlap become down and up; so does one with an edit of the
// memory between its two halves.
TEST(RecordedScript, OverlappingPressesBecomeDownAndUp)
{
    const QStringList overlap = Body({Down(100, 1), Down(200, 2), Up(300, 2), Up(400, 1), Down(600, 3), Up(700, 3)});
    EXPECT_EQ(overlap.filter(QRegularExpression(QStringLiteral("^(down|up|press|hold) "))),
              (QStringList{QStringLiteral("down 1"), QStringLiteral("down 2"), QStringLiteral("up 2"),
                           QStringLiteral("up 1"), QStringLiteral("press 3")}));
    const QStringList edited = Body({Down(100, 1), Load(150, QStringLiteral("walk-1.bin")), Up(250, 1)});
    EXPECT_EQ(
        edited.filter(QRegularExpression(QStringLiteral("^(down|up|press|hold|memory) "))),
        (QStringList{QStringLiteral("down 1"), QStringLiteral("memory load walk-1.bin"), QStringLiteral("up 1")}));
}

// A release that comes up after another key went down counts from that
// key's down: the wait before it is moved by 10 ms where its rounding would
// bring the release to the other side of the second than the unit saw.
TEST(RecordedScript, ALoneReleaseStaysOnItsSideOfTheSecond)
{
    struct Case {
        std::int64_t secondDownMs;
        std::int64_t upMs;
        bool longPress;
        const char* wait;
    };
    const Case cases[] = {
        {1, 1002, true, "wait 1s"},       // rounded: 990 ms, held 994 ms
        {6, 1005, false, "wait 990ms"},   // rounded: 1 s, held 1004 ms
        {10, 1200, true, "wait 1s180ms"}, // nothing to move
    };
    for (const Case& c : cases) {
        const QStringList body =
            Body({Down(0, 1), Down(c.secondDownMs, 1), Up(c.upMs, 1, c.longPress), Up(c.upMs + 80, 1)});
        const qsizetype up = body.indexOf(QStringLiteral("up 1"));
        ASSERT_GT(up, 0);
        EXPECT_EQ(body.at(up - 1), QString::fromLatin1(c.wait)) << c.secondDownMs << " " << c.upMs;
        const std::vector<std::int64_t> times = ReplayedEventTimes(body);
        EXPECT_EQ(times.at(2) - times.at(1) >= 1000, c.longPress) << c.secondDownMs << " " << c.upMs;
    }
}

// After an answered input: the screen, and every row it changed, as the
// unit showed it; A1's clock and B1's walk are never checked.
TEST(RecordedScript, ChecksTheRowsTheInputChanged)
{
    const RecordedScreen a1 =
        Screen(1, {{2, "               RIDICI JEDNOTKA KV5"}, {4, "                      12 03"}, {8, " INFORMACE"}});
    const RecordedScreen b1 = Screen(2, {{2, "     RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY"},
                                         {4, "  Mistnost: 1, Den: 1 (Pondeli)"},
                                         {5, "    Prirazeny program: NE"},
                                         {8, " \"quoted\" \\ "}});
    const QStringList toB1 = Body({Down(100, 1), Up(150, 1, false, b1, a1)});
    EXPECT_EQ(toB1.mid(2),
              (QStringList{QStringLiteral("expect screen B1"),
                           QStringLiteral("expect row 2 \"     RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY\""),
                           QStringLiteral("expect row 8 \" \\\"quoted\\\" \\\\\"")}));
    const QStringList toA1 = Body({Down(100, 4), Up(150, 4, false, a1, b1)});
    EXPECT_EQ(toA1.mid(2),
              (QStringList{QStringLiteral("expect screen A1"),
                           QStringLiteral("expect row 2 \"               RIDICI JEDNOTKA KV5\""),
                           QStringLiteral("expect row 5 \"\""), QStringLiteral("expect row 8 \" INFORMACE\"")}));
    const QStringList unanswered = Body({Down(100, 1), Up(150, 1, false, std::nullopt, a1)});
    EXPECT_EQ(unanswered, (QStringList{QStringLiteral("wait 100ms"), QStringLiteral("hold 1 50ms")}));
    RecordedEvent reset = Event(Kind::Reset, 900);
    reset.before = b1;
    reset.answer = a1;
    EXPECT_EQ(Body({reset}).mid(0, 3),
              (QStringList{QStringLiteral("wait 900ms"), QStringLiteral("reset"), QStringLiteral("expect screen A1")}));
}

TEST(RecordedScript, AWaitOfMoreThanADayIsSplit)
{
    const std::int64_t day = 24LL * 3600 * 1000;
    const QStringList body = Body({Down(day + day / 2, 1), Up(day + day / 2 + 100, 1)});
    EXPECT_EQ(body.mid(0, 3),
              (QStringList{QStringLiteral("wait 24h"), QStringLiteral("wait 12h"), QStringLiteral("press 1")}));
}

// What the writer writes, the parser reads back as it was meant: file names
// and row texts with spaces, quotes, backslashes and a "#" come back whole.
TEST(RecordedScript, ParsesBackIntoWhatWasRecorded)
{
    struct Case {
        const char* file;
        const char* row;
    };
    const Case cases[] = {{"walk.bin", "  Mistnost: 1"},
                          {"my walk.bin", "a \"quoted\" text"},
                          {"odd\"name\\#1.bin", "back\\slash # not a comment"},
                          {"tab\tname.bin", "\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromUtf8(c.file);
        const QString row = QString::fromUtf8(c.row);
        RecordedEvent load;
        load.kind = Kind::MemoryLoad;
        load.atMs = 500;
        load.file = file;
        const std::vector<RecordedEvent> events{Down(1000, 1), Up(1100, 1, false, Screen(2, {{3, c.row}})), load};
        const QString text = RecordedScriptText({kStart, file}, events);
        const ParseResult parsed = ParseScript(text.toUtf8());
        ASSERT_TRUE(std::holds_alternative<std::vector<Command>>(parsed)) << text.toStdString();
        std::vector<QString> files;
        std::vector<QString> rows;
        for (const Command& cmd : std::get<std::vector<Command>>(parsed)) {
            if (cmd.op == Op::MemoryLoad)
                files.push_back(cmd.text);
            if (cmd.op == Op::ExpectRow && cmd.row == 3)
                rows.push_back(cmd.text);
            if (cmd.op == Op::ExpectScreen) {
                EXPECT_EQ(cmd.screen, 2);
            }
        }
        EXPECT_EQ(files, (std::vector<QString>{file, file}));
        EXPECT_EQ(rows, std::vector<QString>{row});
    }
}

} // namespace
} // namespace kv5::script
