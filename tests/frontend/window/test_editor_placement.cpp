// Where the schedule editor opens: beside the unit (right, else left, else
// below), within the screen, never over the LCD while the screen can hold
// both; on real screen sizes at scale 1, 1.5 and 2.

#include "frontend/window/EditorPlacement.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

// Checks the editor's position first as plain rectangle arithmetic, then in a separate probe
// program that reports what it measured. The arithmetic tests pass rectangles to
// PlaceEditorBeside, which leaves the unit where it is, and to PlaceEditor, which returns a place
// for the unit as well. RunProbe starts the probe on Qt's offscreen platform and RunOnXServer
// starts the same program under xvfb-run. Both turn its output into a map from a name to its
// numbers, from which the tests take rectangles through Rect and single counts directly.
TEST(EditorPlacement, BesideTheUnitRightThenLeftThenBelow)
{
    const QRect screen(0, 0, 1280, 720);
    const QSize preferred(700, 500), minimum(560, 380);
    struct Case {
        const char* name;
        QRect unit;
        QRect expected;
    };
    // The gap is 8 everywhere. In the second case the unit ends at 100 + 520 = 620, so the editor
    // starts at 628 and gets 1280 - 628 = 652, less than the preferred 700 but above the minimum
    // 560. In the fifth, both sides offer only 372, so it goes below at 260 + 8 = 268 with 720 -
    // 268 = 452 of height.
    const Case cases[] = {
        {"room to the right", {0, 0, 520, 260}, {528, 0, 700, 500}},
        {"right shrinks to the minimum", {100, 50, 520, 260}, {628, 50, 652, 500}},
        {"no room right: left", {700, 100, 520, 260}, {0, 100, 692, 500}},
        {"kept on screen vertically", {700, 600, 520, 100}, {0, 220, 692, 500}},
        {"neither side: below", {380, 0, 520, 260}, {380, 268, 700, 452}},
        {"no side: under the LCD", {380, 0, 520, 460}, {380, 114, 700, 500}},
        {"nothing fits: the far corner", {380, 300, 520, 400}, {580, 220, 700, 500}},
    };
    // The last two cases depend on this LCD. With the unit at the top, the LCD ends at 34 + 72 =
    // 106, so the editor may start at 114 and cover the unit's lower part. With the unit at y 300,
    // the space under the LCD starts at 414 and leaves 306, below the minimum 380; the editor then
    // takes the bottom right corner, 1280 - 700 and 720 - 500, even though it overlaps the LCD
    // there.
    for (const Case& c : cases) {
        // The LCD as the window holds it: near the top of the unit.
        const QRect lcd(c.unit.left() + 26, c.unit.top() + 34, 301, 72);
        EXPECT_EQ(PlaceEditorBeside(screen, c.unit, lcd, preferred, minimum), c.expected) << c.name;
    }
}

TEST(EditorPlacement, NeverLargerThanTheScreen)
{
    const QRect screen(0, 0, 640, 400);
    // The preferred size exceeds the screen both ways, and even the minimum finds no free place:
    // 112 remains at the right, 132 below the unit and 400 - 114 = 286 under the LCD, against 500
    // x 300. Only containment is checked, so the exact fallback position may change.
    const QRect place = PlaceEditorBeside(screen, {0, 0, 520, 260}, {26, 34, 301, 72}, {1440, 1090}, {500, 300});
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                        << place.height();
}

// The pair on a screen: beside where the unit is, else the unit moved so that
// both fit, centred together, else the editor smaller beside or below the
// unit in its nearest corner.
TEST(EditorPlacement, BesideElseThePairMovedElseSmallerInTheLargestFreeArea)
{
    const QSize preferred(920, 478), minimum(735, 363);
    struct Case {
        const char* name;
        QRect available, unit;
        EditorPlace expected;
    };
    // The part that must stay uncovered is tied to the unit's corner. When the unit goes to 0,0 in
    // the last case, this part ends at 8 + 169 = 177, so the editor starts at 185 and gets 533 -
    // 185 = 348, which is less than the minimum height of 363.
    const auto kept = [](const QRect& unit) { return QRect(unit.topLeft() + QPoint(8, 8), QSize(333, 169)); };
    // A moved pair is centred as one block. On 1600 x 1000 it is 520 + 8 + 920 = 1448 wide, which
    // leaves (1600 - 1448) / 2 = 76 at the left and puts the editor at 604. On 1280 x 800 that is
    // too wide, but stacked it is 240 + 8 + 478 = 726 high, so the unit starts at y 37 and the
    // editor at 285.
    const Case cases[] = {
        {"room to the right", {0, 0, 1920, 1080}, {100, 100, 520, 240}, {{100, 100, 520, 240}, {628, 100, 920, 478}}},
        {"room to the left", {0, 0, 1920, 1080}, {1300, 50, 520, 240}, {{1300, 50, 520, 240}, {372, 50, 920, 478}}},
        {"side by side once the unit moves",
         {0, 0, 1600, 1000},
         {540, 389, 520, 240},
         {{76, 261, 520, 240}, {604, 261, 920, 478}}},
        {"one above the other once the unit moves",
         {0, 0, 1280, 800},
         {380, 300, 520, 240},
         {{380, 37, 520, 240}, {180, 285, 920, 478}}},
        {"smaller, right of the unit in its corner",
         {0, 0, 1366, 700},
         {700, 300, 520, 240},
         {{846, 460, 520, 240}, {0, 222, 838, 478}}},
        {"smaller, below the unit in its corner",
         {0, 0, 853, 533},
         {100, 100, 520, 240},
         {{0, 0, 520, 240}, {0, 185, 853, 348}}},
    };
    for (const Case& c : cases) {
        // The kept part is passed for the unit's old position, while the result may hold a new
        // one. Both rectangles of the result are therefore compared, since a correct editor beside
        // a wrongly moved unit would still be an error.
        const EditorPlace place = PlaceEditor(c.available, c.unit, kept(c.unit), preferred, minimum);
        EXPECT_EQ(place.unit, c.expected.unit) << c.name;
        EXPECT_EQ(place.editor, c.expected.editor) << c.name;
    }
}

// Wherever the unit is and however small the screen: both on the screen, the
// editor clear of the LCD, the keys and the reset button, and clear of the
// whole unit whenever the screen holds both at the editor's least size.
TEST(EditorPlacement, NeverOverTheKeptPartNorPastTheScreen)
{
    // Some of the screens are narrower or lower than this minimum, 640 x 400 for one, so the
    // editor has to go below its least size there and still be on the screen.
    const QSize preferred(924, 508), minimum(739, 393);
    for (const QSize screen : {QSize(640, 400), QSize(683, 384), QSize(800, 500), QSize(853, 533), QSize(911, 512),
                               QSize(960, 540), QSize(1067, 667), QSize(1280, 720), QSize(1280, 800), QSize(1366, 768),
                               QSize(1600, 1000), QSize(1920, 1080)}) {
        const QRect available(QPoint(0, 0), screen);
        // The bounds keep the whole unit on the screen at the start. On 640 x 400, x runs over 0,
        // 37, 74 and 111 and y over 0, 29, 58, 87 and 116, which makes 20 positions.
        for (int x = 0; x + 524 <= screen.width(); x += 37)
            for (int y = 0; y + 264 <= screen.height(); y += 29) {
                const QRect unit(x, y, 524, 264);
                const QRect kept(x + 10, y + 30, 333, 169);
                const EditorPlace place = PlaceEditor(available, unit, kept, preferred, minimum);
                // Shifts the kept part by as much as the unit moved, because the editor has to
                // clear it where it ends up and not where it was.
                const QRect movedKept = kept.translated(place.unit.topLeft() - unit.topLeft());
                const std::string where = std::to_string(screen.width()) + "x" + std::to_string(screen.height())
                                          + " unit at " + std::to_string(x) + "," + std::to_string(y);
                ASSERT_TRUE(available.contains(place.unit)) << where;
                ASSERT_TRUE(available.contains(place.editor)) << where;
                // A null rectangle intersects nothing, so without this check the overlap checks
                // below could pass with no editor placed at all.
                ASSERT_FALSE(place.editor.isEmpty()) << where;
                ASSERT_FALSE(place.editor.intersects(movedKept)) << where;
                // Side by side the pair needs 524 + 8 + 739 = 1271 of width, one above the other
                // 264 + 8 + 393 = 665 of height. So 1067 x 667 just qualifies by its height, while
                // on 960 x 540 the editor may cover parts of the unit outside the kept one. One
                // dimension is enough to test because the other is large enough on each listed
                // screen that qualifies; a new screen size must keep that true.
                if (screen.width() >= 524 + 8 + minimum.width() || screen.height() >= 264 + 8 + minimum.height()) {
                    ASSERT_FALSE(place.editor.intersects(place.unit)) << where;
                }
            }
    }
}

// The probe's lines "name x y w h" (or "name n").
QMap<QString, QList<int>> RunProbe(const QSize& screen, double scale, const QPoint& unit)
{
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath(QStringLiteral("screens.json"));
    QFile file(config);
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and do not
    // compile in a function that returns a map.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "probe", "x": 0, "y": 0, "width": %1, "height": %2,
        "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                   .arg(screen.width())
                   .arg(screen.height())
                   .toUtf8());
    // Closing writes the buffered text out, so that the probe, a separate process, finds the whole
    // configuration when it starts.
    file.close();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    // Qt divides the configured pixels by this factor, so 1920 x 1080 at 1.5 gives the probe a
    // logical screen of 1280 x 720.
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(dir.path());
    probe.start(QStringLiteral(KV5_EDITOR_GEOMETRY_PROBE), {QString::number(unit.x()), QString::number(unit.y())});
    EXPECT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    QMap<QString, QList<int>> out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // Splitting at line ends leaves an empty piece after the last one, which is dropped here
        // along with any name that has no number.
        if (words.size() < 2)
            continue;
        QList<int> numbers;
        for (int i = 1; i < words.size(); ++i)
            numbers << words[i].toInt();
        out.insert(QString::fromLatin1(words[0]), numbers);
    }
    return out;
}

// A name the probe did not print yields an empty list and so a null rectangle, which the checks
// for emptiness and containment then reject.
QRect Rect(const QList<int>& v) { return v.size() == 4 ? QRect(v[0], v[1], v[2], v[3]) : QRect(); }

TEST(EditorPlacement, OnRealScreensAtEveryScale)
{
    struct Case {
        QSize screen; // device pixels
        double scale;
        QPoint unit; // logical
    };
    const Case cases[] = {
        {{1280, 720}, 1.0, {0, 0}},    {{1280, 720}, 1.0, {700, 0}},    {{1920, 1080}, 1.0, {0, 0}},
        {{1920, 1080}, 1.5, {0, 0}},   {{1920, 1080}, 1.5, {700, 100}}, {{1920, 1080}, 2.0, {0, 0}},
        {{2560, 1440}, 2.0, {300, 0}},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()) + " at "
                                  + std::to_string(c.scale);
        const auto out = RunProbe(c.screen, c.scale, c.unit);
        const QRect available = Rect(out.value(QStringLiteral("available")));
        const QRect editor = Rect(out.value(QStringLiteral("editor")));
        const QRect lcd = Rect(out.value(QStringLiteral("lcd")));
        const QRect minimum = Rect(out.value(QStringLiteral("minimum")));
        ASSERT_FALSE(available.isEmpty()) << where;
        EXPECT_TRUE(available.contains(editor)) << where;
        EXPECT_FALSE(editor.intersects(lcd)) << where;
        EXPECT_LE(minimum.width(), available.width()) << where;
        EXPECT_LE(minimum.height(), available.height()) << where;
        EXPECT_GE(out.value(QStringLiteral("programs")).value(0), 10) << where;
        EXPECT_EQ(out.value(QStringLiteral("messages")).value(0), 0) << where;
    }
}

// The probe on an X server of `screen` pixels at `scale`, under openbox when
// `windowManager`; its lines as RunProbe gives them, and empty with `error`
// set when it could not run.
QMap<QString, QList<int>> RunOnXServer(const QSize& screen, double scale, bool windowManager, std::string& error)
{
    QTemporaryDir dir;
    const QString script = QDir(dir.path()).filePath(QStringLiteral("run.sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Openbox runs the probe once it manages the screen, and ends after it.
    file.write(QStringLiteral("#!/bin/sh\ncd '%1' || exit 1\n'%2' 100 100 %3 >out 2>err; echo $? >status\n%4")
                   .arg(dir.path(), QStringLiteral(KV5_EDITOR_GEOMETRY_PROBE),
                        windowManager ? QStringLiteral("wm") : QString(),
                        windowManager ? QStringLiteral("openbox --exit\n") : QString())
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess x;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    env.insert(QStringLiteral("HOME"), dir.path()); // openbox's own settings, the defaults
    x.setProcessEnvironment(env);
    // The -a option lets xvfb-run look for a free display number, so other X servers may be
    // running. The whole screen setting is one argument, since -s takes the server's options as a
    // single string.
    QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"),
                          QStringLiteral("-screen 0 %1x%2x24").arg(screen.width()).arg(screen.height())};
    arguments << (windowManager ? QStringList{QStringLiteral("openbox"), QStringLiteral("--startup"), script}
                                : QStringList{script});
    x.start(QStringLiteral("xvfb-run"), arguments);
    if (!x.waitForFinished(120000)) {
        error = "xvfb-run did not end";
        x.kill();
        x.waitForFinished();
        return {};
    }
    QFile status(QDir(dir.path()).filePath(QStringLiteral("status")));
    QFile out(QDir(dir.path()).filePath(QStringLiteral("out")));
    QFile err(QDir(dir.path()).filePath(QStringLiteral("err")));
    // A missing status file means the script never got as far as the probe's end, and counts as a
    // failure like a code other than 0. The trimming removes the line end that echo adds.
    if (!status.open(QIODevice::ReadOnly) || status.readAll().trimmed() != "0" || !out.open(QIODevice::ReadOnly)) {
        err.open(QIODevice::ReadOnly);
        error = "the probe failed: " + err.readAll().toStdString() + x.readAllStandardError().toStdString();
        return {};
    }
    QMap<QString, QList<int>> lines;
    for (const QByteArray& line : out.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        QList<int> numbers;
        for (int i = 1; i < words.size(); ++i)
            numbers << words[i].toInt();
        if (words.size() >= 2)
            lines.insert(QString::fromLatin1(words[0]), numbers);
    }
    return lines;
}

// Real windows on an X server, without a window manager and under openbox:
// neither window past the screen, the editor never over the LCD, the keys or
// the reset button, also after errors shown; every day's name whole; all
// eight slots in view wherever the screen holds the pair at the editor's
// full size.
TEST(EditorPlacement, OnXServersWithAndWithoutAWindowManager)
{
    // A missing tool fails the test instead of skipping it, so a run cannot pass without the X
    // server checks.
    for (const char* tool : {"xvfb-run", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is not installed (./test.sh installs it)";
    // Two modes, four screens and three scales make 24 runs, each with an X server of its own.
    for (const bool windowManager : {false, true})
        for (const QSize screen : {QSize(1280, 800), QSize(1366, 768), QSize(1600, 1000), QSize(1920, 1080)})
            for (const double scale : {1.0, 1.5, 2.0}) {
                const std::string where = std::to_string(screen.width()) + "x" + std::to_string(screen.height())
                                          + " at " + std::to_string(scale)
                                          + (windowManager ? " under openbox" : " without a window manager");
                std::string error;
                const auto out = RunOnXServer(screen, scale, windowManager, error);
                ASSERT_FALSE(out.isEmpty()) << where << ": " << error;
                // Collects everything the probe printed, so that a failed check shows all the
                // rectangles of that run and not only the one it compared.
                std::string lines;
                for (auto it = out.cbegin(); it != out.cend(); ++it) {
                    lines += "\n  " + it.key().toStdString();
                    for (const int n : it.value())
                        lines += " " + std::to_string(n);
                }
                const std::string said = where + lines;
                const QRect available = Rect(out.value(QStringLiteral("available")));
                const QRect unit = Rect(out.value(QStringLiteral("unit")));
                const QRect editor = Rect(out.value(QStringLiteral("editor")));
                const QRect grown = Rect(out.value(QStringLiteral("grown")));
                const QRect kept = Rect(out.value(QStringLiteral("kept")));
                const QRect hint = Rect(out.value(QStringLiteral("hint")));
                const QRect usable = Rect(out.value(QStringLiteral("usable")));
                EXPECT_TRUE(available.contains(unit)) << said;
                EXPECT_TRUE(available.contains(editor)) << said;
                EXPECT_TRUE(available.contains(grown)) << said << ", after errors shown";
                EXPECT_EQ(out.value(QStringLiteral("shown")).value(0), 1) << said;
                EXPECT_FALSE(editor.intersects(kept)) << said;
                EXPECT_FALSE(grown.intersects(kept)) << said << ", after errors shown";
                EXPECT_EQ(out.value(QStringLiteral("clipped")).value(0), 0) << said << ": day headers cut";
                // The decorations, as the unit's window has them.
                const QSize frame = unit.size() - QSize(520, 240);
                // The hint is taken without decorations, so the frame measured on the unit's
                // window is added, on the assumption that the editor's window has the same one.
                const QSize full = hint.size() + frame;
                // The pair fits side by side, one above the other, or side by side with the editor
                // narrowed to its usable width but at full height. With no frame and a hint of 920
                // x 478, for example, 1280 x 800 fails the first way at 520 + 8 + 920 = 1448 but
                // passes the second at 240 + 8 + 478 = 726.
                const bool pairFits = (unit.width() + 8 + full.width() <= available.width()
                                       && std::max(unit.height(), full.height()) <= available.height())
                                      || (std::max(unit.width(), full.width()) <= available.width()
                                          && unit.height() + 8 + full.height() <= available.height())
                                      || (unit.width() + 8 + usable.width() + frame.width() <= available.width()
                                          && full.height() <= available.height());
                // On smaller screens the editor may cover the unit outside the kept part and show
                // fewer slots, so these two checks apply only where there is room.
                if (pairFits) {
                    EXPECT_FALSE(editor.intersects(unit)) << said;
                    EXPECT_EQ(out.value(QStringLiteral("slots")).value(0), 8) << said << ": slots in view";
                }
            }
}

} // namespace
} // namespace kv5
