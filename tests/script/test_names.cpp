// The words the scripts and the front ends share: screen names as the
// firmware has them, key names from the soft-key labels, durations both
// ways, and where the files a script names are found.

#include "firmware/SteppedUnit.h"
#include "script/Duration.h"
#include "script/KeyLabels.h"
#include "script/ScreenNames.h"
#include "script/Script.h"
#include "support/TempWorkingDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

namespace kv5::script {
namespace {

// Through A1, B1, B2, B3 and B4 and back: each screen as the unit names it.
TEST(ScreenNames, AreTheUnitsNamesOfItsScreens)
{
    // The unit starts from a fixed date and time, so the walk doesn't depend on the day it runs.
    SteppedUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    unit.start();
    // Each press runs the unit for the event delay, the whole hold and the answer time together. A
    // shorter run could read the screen before the unit has answered the key.
    const auto press = [&unit](int key, std::int64_t holdMs) {
        unit.press(key, holdMs);
        unit.run(kEventDelayMs + holdMs + kAnswerMs);
    };
    struct Step {
        int key;
        std::int64_t holdMs;
        int screen; // after it
    };
    // Key 0 stands for no press, so the first step checks the screen the unit starts on. Screens 1
    // to 5 are A1, B1, B2, B3 and B4. The short press of key 3 stays on screen 3, and the way back
    // ends there too.
    const Step walk[] = {{0, 0, 1},    {1, 100, 2},  {1, 1500, 3}, {3, 100, 3},
                         {1, 1500, 4}, {1, 1500, 5}, {2, 1500, 4}, {2, 1500, 3}};
    for (const Step& step : walk) {
        if (step.key != 0)
            press(step.key, step.holdMs);
        // A wrong screen ends the test here, because every later step starts from the screen that
        // this one reached.
        ASSERT_EQ(unit.screen(), step.screen);
        EXPECT_EQ(ScreenName(unit.screen()), unit.screenName());
        EXPECT_EQ(ScreenNumber(unit.screenName()), unit.screen());
    }
    EXPECT_EQ(ScreenNameList(), QStringLiteral("A1, B1, B2, B3 and B4"));
}

TEST(ScreenNames, NoOtherNumberOrNameIsAScreen)
{
    // 0 and 6 lie just outside the screens 1 to 5. The name must be null, which is stricter than
    // empty.
    for (const int s : {-1, 0, 6, 100})
        EXPECT_TRUE(ScreenName(s).isNull()) << s;
    // A name has to match exactly: another case, a trailing blank, a part of a name or an extra
    // digit gives 0, which is no screen's number.
    for (const char* name : {"", "a1", "B5", "A1 ", "B", "A10"})
        EXPECT_EQ(ScreenNumber(QString::fromLatin1(name)), 0) << name;
}

TEST(KeyLabels, NameEachKeyByItsLabelsAsTheWindowAndThePageDo)
{
    // Row 7 holds the short-press labels and row 6 the long-press ones. ULOZIT stands above DEN
    // +1, so both belong to key 2; moving the blanks would give the label to another key.
    QStringList rows(8, QString());
    rows[6] = QStringLiteral("               ULOZIT");
    rows[7] = QStringLiteral("MISTNOST +1    DEN +1     PROGRAM +1   PROGRAM -1");
    EXPECT_EQ(KeyName(rows, 1), QStringLiteral("Tl. 1: MISTNOST +1"));
    EXPECT_EQ(KeyName(rows, 2), QStringLiteral("Tl. 2: DEN +1, dlouhý stisk: ULOZIT"));
    EXPECT_EQ(KeyName(rows, 4), QStringLiteral("Tl. 4: PROGRAM -1"));
    EXPECT_EQ(KeyName(QStringList(8, QString()), 3), QStringLiteral("Tl. 3"));
    // A long-press label alone, under the caption the window gives.
    rows[7].clear();
    EXPECT_EQ(KeyName(rows, 2, QStringLiteral("Tl. 2")), QStringLiteral("Tl. 2: dlouhý stisk: ULOZIT"));
    const KeyLabels labels = LabelsOfKey(rows, 2);
    EXPECT_EQ(labels.shortPress, QString());
    EXPECT_EQ(labels.longPress, QStringLiteral("ULOZIT"));
}

TEST(Durations, ReadBackAsTheyAreWritten)
{
    // The values sit on both sides of a second, a minute and an hour, where one unit carries into
    // the next. 3902007 is 3600000 + 300000 + 2000 + 7, so it uses all four units from hours to
    // milliseconds.
    for (const std::int64_t ms : std::initializer_list<std::int64_t>{1, 999, 1000, 1001, 59999, 60000, 90000, 3599999,
                                                                     3600000, 3902007, kMaxDurationMs}) {
        const QString text = FormatDuration(ms);
        EXPECT_EQ(ParseDuration(text), ms) << text.toStdString();
    }
    // Writing takes a wider range than reading: 0 and one past the maximum both give a text, and
    // ParseDuration refuses each.
    EXPECT_EQ(FormatDuration(0), QStringLiteral("0ms"));
    EXPECT_EQ(ParseDuration(u"0ms"), std::nullopt) << "a duration is at least 1 ms";
    EXPECT_EQ(ParseDuration(FormatDuration(kMaxDurationMs + 1)), std::nullopt);
}

struct Placement {
    const char* script;
    const char* line;
    const char* file; // the file the command names once placed
};
// GoogleTest finds PrintTo by the argument's type and names a failing case by its script and
// command.
void PrintTo(const Placement& p, std::ostream* os) { *os << p.script << ": " << p.line; }

class FilesOfAScript : public ::testing::TestWithParam<Placement> {};

TEST_P(FilesOfAScript, AreFoundBesideIt)
{
    const Placement& p = GetParam();
    const TempWorkingDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("walks/deep")));
    ParseResult parsed = ParseScript(QByteArray(p.line));
    ASSERT_TRUE(std::holds_alternative<std::vector<Command>>(parsed)) << p.line;
    auto& commands = std::get<std::vector<Command>>(parsed);
    ASSERT_EQ(commands.size(), 1u);
    // The directory's path is known only at run time, so $CWD is filled in here and in the
    // expected file alike. The commands are changed in place, which is why they are held by
    // reference.
    PlaceFilesBesideScript(commands, QString::fromUtf8(p.script).replace(QStringLiteral("$CWD"), dir.path()));
    EXPECT_EQ(commands.front().text.toStdString(),
              QString::fromUtf8(p.file).replace(QStringLiteral("$CWD"), dir.path()).toStdString());
}

// A relative file gets the script's directory in front and is not tidied further: ../w.gif beside
// walks/deep/a.kv5 becomes walks/deep/../w.gif. Absolute files stay as written.
INSTANTIATE_TEST_SUITE_P(
    Placed, FilesOfAScript,
    ::testing::Values(Placement{"walks/a.kv5", "memory load m.bin", "walks/m.bin"},
                      Placement{"walks/a.kv5", "memory save \"my m.bin\"", "walks/my m.bin"},
                      Placement{"walks/a.kv5", "snapshot shots/b1.png scale 2", "walks/shots/b1.png"},
                      Placement{"walks/deep/a.kv5", "record start ../w.gif", "walks/deep/../w.gif"},
                      Placement{"/srv/kv5/a.kv5", "memory load m.bin", "/srv/kv5/m.bin"},
                      Placement{"/a.kv5", "memory load m.bin", "/m.bin"},
                      Placement{"walks/a.kv5", "memory load /var/m.bin", "/var/m.bin"},
                      // In the working directory, however it is written: as written.
                      Placement{"a.kv5", "memory save m.bin", "m.bin"},
                      Placement{"./a.kv5", "memory save m.bin", "m.bin"},
                      Placement{"$CWD/a.kv5", "snapshot s.png", "s.png"},
                      Placement{"walks/../a.kv5", "memory load m.bin", "m.bin"},
                      // Texts that are not files stay as they are.
                      Placement{"walks/a.kv5", "expect text \"a.bin\"", "a.bin"},
                      Placement{"walks/a.kv5", "wait-for text \"x/y\"", "x/y"}));

} // namespace
} // namespace kv5::script
