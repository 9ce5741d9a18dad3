// Where the schedule editor opens: beside the unit (right, else left, else
// below), within the screen, never over the LCD while the screen can hold
// both; on real screen sizes at scale 1, 1.5 and 2.

#include "frontend/window/EditorPlacement.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

// The rows go through the places in order of preference. A side is taken when it leaves at least
// the minimum size after a gap of 8 pixels; the editor then gets the preferred size, cut to what
// is there.
TEST(EditorPlacement, BesideTheUnitRightThenLeftThenBelow)
{
    const QRect screen(0, 0, 1280, 720);
    const QSize preferred(700, 500), minimum(560, 380);
    struct Case {
        const char* name;
        QRect unit;
        QRect expected;
    };
    // Traced on the 1280x720 screen: a unit at x 100 ends at 620, so the editor starts at 628 and
    // gets 1280 - 628 = 652 of its 700 pixels. At x 700 the right leaves 52, the left 700 - 8 =
    // 692. At x 380 both sides leave 372, under the minimum of 560, so it goes below: 260 + 8 =
    // 268, height 720 - 268 = 452. In the last row 306 pixels remain under the LCD, less than 380,
    // and the editor takes the bottom right corner, over the LCD.
    const Case cases[] = {
        {"room to the right", {0, 0, 520, 260}, {528, 0, 700, 500}},
        {"right shrinks to the minimum", {100, 50, 520, 260}, {628, 50, 652, 500}},
        {"no room right: left", {700, 100, 520, 260}, {0, 100, 692, 500}},
        {"kept on screen vertically", {700, 600, 520, 100}, {0, 220, 692, 500}},
        {"neither side: below", {380, 0, 520, 260}, {380, 268, 700, 452}},
        {"no side: under the LCD", {380, 0, 520, 460}, {380, 114, 700, 500}},
        {"nothing fits: the far corner", {380, 300, 520, 400}, {580, 220, 700, 500}},
    };
    for (const Case& c : cases) {
        // The LCD as the window holds it: near the top of the unit.
        const QRect lcd(c.unit.left() + 26, c.unit.top() + 34, 301, 72);
        EXPECT_EQ(PlaceEditorBeside(screen, c.unit, lcd, preferred, minimum), c.expected) << c.name;
    }
}

// The preferred size exceeds the screen both ways and no place beside the unit or under the LCD
// holds the minimum (under the LCD 400 - 114 = 286 of 300), so the fallback itself has to shrink
// the editor.
TEST(EditorPlacement, NeverLargerThanTheScreen)
{
    const QRect screen(0, 0, 640, 400);
    const QRect place = PlaceEditorBeside(screen, {0, 0, 520, 260}, {26, 34, 301, 72}, {1440, 1090}, {500, 300});
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                        << place.height();
}

// The probe's lines "name x y w h" (or "name n").
QMap<QString, QList<int>> RunProbe(const QSize& screen, double scale, const QPoint& unit)
{
    // Holds the screen description and serves as the probe's working folder; it has to live until
    // the probe has finished.
    QTemporaryDir dir;
    const QString config = QDir(dir.path()).filePath(QStringLiteral("screens.json"));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "probe", "x": 0, "y": 0, "width": %1, "height": %2,
        "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                   .arg(screen.width())
                   .arg(screen.height())
                   .toUtf8());
    // Closing flushes the text to disk; the probe reads the file as soon as Qt starts.
    file.close();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    // The file gives device pixels and Qt divides them by this factor: 1920x1080 at 1.5 is a
    // logical screen of 1280x720, at 2 one of 960x540.
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(dir.path());
    probe.start(QStringLiteral(KV5_EDITOR_GEOMETRY_PROBE), {QString::number(unit.x()), QString::number(unit.y())});
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // map.
    EXPECT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    QMap<QString, QList<int>> out;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // Skips the empty piece that split leaves after the last newline.
        if (words.size() < 2)
            continue;
        QList<int> numbers;
        for (int i = 1; i < words.size(); ++i)
            numbers << words[i].toInt();
        out.insert(QString::fromLatin1(words[0]), numbers);
    }
    return out;
}

// A line that is missing or has another count of numbers becomes a null rectangle, which the
// isEmpty check on "available" turns into a failure.
QRect Rect(const QList<int>& v) { return v.size() == 4 ? QRect(v[0], v[1], v[2], v[3]) : QRect(); }

TEST(EditorPlacement, OnRealScreensAtEveryScale)
{
    struct Case {
        QSize screen; // device pixels
        double scale;
        QPoint unit;  // logical
    };
    const Case cases[] = {
        {{1280, 720}, 1.0, {0, 0}},   {{1280, 720}, 1.0, {700, 0}},  {{1920, 1080}, 1.0, {0, 0}},
        {{1920, 1080}, 1.5, {0, 0}},  {{1920, 1080}, 1.5, {700, 100}}, {{1920, 1080}, 2.0, {0, 0}},
        {{2560, 1440}, 2.0, {300, 0}},
    };
    // Sizes depend on fonts and style, so the checks are relations that must hold on each screen,
    // not exact positions.
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height())
                                + " at " + std::to_string(c.scale);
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
        // At least ten rows of the program list must be visible even on the smallest logical
        // screen, 960x540.
        EXPECT_GE(out.value(QStringLiteral("programs")).value(0), 10) << where;
        EXPECT_EQ(out.value(QStringLiteral("messages")).value(0), 0) << where;
    }
}

} // namespace
} // namespace kv5
