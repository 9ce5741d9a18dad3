// kv5 run with golden pictures (`expect picture`, --update-pictures) and a
// suite split across machines (--shard K/N), as CI runs them.

#include "frontend/tool/ToolProcess.h"

#include <QDir>
#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kv5::tooltest {
namespace {

// Drives the kv5 command line and judges it from outside, by exit status, printed messages and the
// files it leaves. The golden tests let the tool write its own golden picture first, then change
// that file or the script and run again. The shard tests read the JUnit reports back to learn
// which scripts a part ran. Status 0 is a pass, 1 a failed expectation, and 2 bad input or usage.
QStringList Args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

const QByteArray kB1 = "press 1\nwait 1s\nexpect picture pictures/b1.png\n";

// A script in a folder of its own, with its golden picture written beside it.
void GoldenB1(const ToolDir& dir)
{
    // ASSERT needs a function that returns void, and a failure here leaves this helper, not the
    // calling test.
    ASSERT_TRUE(QDir(dir.path(QString())).mkpath(QStringLiteral("suite/pictures")));
    dir.write(QStringLiteral("suite/b1.kv5"), kB1);
    const ToolRun update = dir.kv5(Args({"run", "--update-pictures", "suite/b1.kv5"}));
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.out.find("wrote the golden picture suite/pictures/b1.png"), std::string::npos) << update.out;
}

TEST(RunPictures, TheGoldenPictureIsWrittenBesideTheScriptAndThenHolds)
{
    ToolDir dir;
    GoldenB1(dir);
    const QImage golden(dir.path(QStringLiteral("suite/pictures/b1.png")));
    // Two null images compare equal, so without this check a golden that failed to load could
    // match a missing snapshot.
    ASSERT_FALSE(golden.isNull());
    // The golden is the LCD's picture, as a snapshot takes it.
    dir.write(QStringLiteral("snap.kv5"), "press 1\nwait 1s\nsnapshot snap.png\n");
    ASSERT_EQ(dir.kv5(Args({"run", "snap.kv5"})).status, 0);
    // QImage's == also compares the pixel format, and a PNG may load in a different one, so both
    // sides are brought to RGB32 first.
    EXPECT_EQ(golden.convertToFormat(QImage::Format_RGB32),
              QImage(dir.path(QStringLiteral("snap.png"))).convertToFormat(QImage::Format_RGB32));
    // Without --update-pictures this run compares instead of writing; a match must leave no diff
    // picture.
    const ToolRun again = dir.kv5(Args({"run", "suite/b1.kv5"}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(dir.exists(QStringLiteral("suite/pictures/b1.diff.png")));
}

TEST(RunPictures, OneChangedDotFailsAndIsMarkedUnlessTheToleranceAllowsIt)
{
    // A golden may be an enlarged picture of the LCD, so the same checks run at one pixel per dot
    // and at nine.
    for (int scale : {1, 3}) {
        ToolDir dir;
        GoldenB1(dir);
        const QString goldenPath = dir.path(QStringLiteral("suite/pictures/b1.png"));
        // The unchanged picture at one pixel per dot, kept as the reference for the marks and
        // sizes below.
        const QImage lcd = QImage(goldenPath).convertToFormat(QImage::Format_RGB32);
        QImage golden = lcd.scaled(lcd.size() * scale);
        // At scale 3 this is pixel (122, 30), the top right corner of the dot's block; 122 / 3 and
        // 30 / 3 lead back to (40, 10). A comparison that sampled just the first pixel of a block
        // would miss it.
        golden.setPixel(40 * scale + scale - 1, 10 * scale, qRgb(0, 0, 255)); // one pixel of dot (40, 10)
        ASSERT_TRUE(golden.save(goldenPath));

        const ToolRun failed = dir.kv5(Args({"run", "suite/b1.kv5"}));
        EXPECT_EQ(failed.status, 1) << scale;
        // The message counts LCD dots, not pixels of the golden, so the total stays the same at
        // scale 3.
        const std::string dots = std::to_string(lcd.width() * lcd.height());
        EXPECT_NE(failed.err.find("  1 of " + dots + " dots differ from suite/pictures/b1.png (tolerance 0)"),
                  std::string::npos)
            << failed.err;
        EXPECT_NE(failed.err.find("the differing dots are marked in suite/pictures/b1.diff.png"), std::string::npos);
        const QImage marked =
            QImage(dir.path(QStringLiteral("suite/pictures/b1.diff.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(marked.size(), golden.size()) << scale;
        // The diff picture has the golden's size. Dividing by the scale maps its pixels to LCD
        // dots, and those that differ from the LCD must belong to dot (40, 10).
        int differentPixels = 0;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x)
                if (marked.pixel(x, y) != lcd.pixel(x / scale, y / scale)) {
                    ++differentPixels;
                    EXPECT_EQ(x / scale, 40);
                    EXPECT_EQ(y / scale, 10);
                }
        // The whole dot is marked, so one changed pixel gives 9 marked ones at scale 3.
        EXPECT_EQ(differentPixels, scale * scale);

        dir.write(QStringLiteral("suite/b1.kv5"), kB1.trimmed() + " tolerance 1\n");
        EXPECT_EQ(dir.kv5(Args({"run", "suite/b1.kv5"})).status, 0) << scale;
        // An update keeps the golden's scale.
        ASSERT_EQ(dir.kv5(Args({"run", "--update-pictures", "suite/b1.kv5"})).status, 0);
        EXPECT_EQ(QImage(goldenPath).size(), lcd.size() * scale);
    }
}

TEST(RunPictures, AGoldenThatIsMissingOrDoesNotFitIsAnInputError)
{
    struct Case {
        const char* golden; // written as pictures/b1.png, or nothing
        const char* message;
    } cases[] = {
        {nullptr, "suite/b1.kv5:3: suite/pictures/b1.png: no such file (kv5 run --update-pictures writes it)"},
        {"not a picture", "suite/b1.kv5:3: suite/pictures/b1.png: not a PNG picture"},
    };
    // A fresh folder for each case keeps one case's golden from reaching the next.
    for (const Case& c : cases) {
        ToolDir dir;
        ASSERT_TRUE(QDir(dir.path(QString())).mkpath(QStringLiteral("suite/pictures")));
        dir.write(QStringLiteral("suite/b1.kv5"), kB1);
        if (c.golden)
            dir.write(QStringLiteral("suite/pictures/b1.png"), c.golden);
        const ToolRun r = dir.kv5(Args({"run", "suite/b1.kv5"}));
        // Status 2, not 1: with no usable golden there is nothing to compare.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    ToolDir dir;
    dir.write(QStringLiteral("x.kv5"),
              "expect picture b1.gif\nexpect picture b1.png tolerance -1\nexpect picture b1.png within 2\n");
    const ToolRun parsed = dir.kv5(Args({"run", "x.kv5"}));
    EXPECT_EQ(parsed.status, 2);
    // Comparing the whole of stderr proves that the three lines are reported in order, with
    // nothing else.
    EXPECT_EQ(parsed.err, "x.kv5:1: \"b1.gif\": a golden picture is a .png file\n"
                          "x.kv5:2: tolerance \"-1\": the dots that may differ are a whole number from 0 to 100000\n"
                          "x.kv5:3: unexpected \"within\"; the dots that may differ are written \"tolerance N\"\n");
}

// The suites and test cases of a JUnit report.
std::map<QString, std::set<QString>> Cases(const QByteArray& xml)
{
    std::map<QString, std::set<QString>> suites;
    QXmlStreamReader r(xml);
    QString suite;
    while (!r.atEnd()) {
        r.readNext();
        // The subscript creates the entry as soon as the suite opens, so a suite without test
        // cases still appears, with an empty set.
        if (r.isStartElement() && r.name() == QLatin1String("testsuite"))
            suites[suite = r.attributes().value(QLatin1String("name")).toString()];
        // A test case belongs to the suite opened last. The set drops duplicates within a suite.
        if (r.isStartElement() && r.name() == QLatin1String("testcase"))
            suites[suite].insert(r.attributes().value(QLatin1String("file")).toString());
    }
    // Malformed XML also ends the loop, so the error has to be asked for here.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return suites;
}

TEST(RunShards, ThePartsRunEveryScriptOnceAndTheirReportsMerge)
{
    ToolDir dir;
    const QStringList scripts = {"a1.kv5", "b1.kv5", "b2.kv5", "fails.kv5", "z.kv5"};
    for (const QString& s : scripts)
        dir.write(s, s == QLatin1String("fails.kv5") ? "expect screen B4\n" : "press 1\nexpect screen B1\n");
    QStringList reversed(scripts.rbegin(), scripts.rend());
    std::set<QString> all;
    int failing = 0;
    for (int part = 1; part <= 3; ++part) {
        const QString shard = QStringLiteral("%1/3").arg(part);
        const QString report = QStringLiteral("part-%1.xml").arg(part);
        // Each machine may list the scripts in its own order.
        const ToolRun r =
            dir.kv5(QStringList{"run", "--shard", shard, "--junit", report} + (part == 2 ? reversed : scripts));
        const auto suites = Cases(dir.read(report));
        ASSERT_EQ(suites.size(), 1u) << part;
        EXPECT_EQ(suites.begin()->first, QStringLiteral("kv5 run (part %1 of 3)").arg(part));
        for (const QString& name : suites.begin()->second) {
            // The set spans the three parts, so a failed insert means that an earlier part already
            // had this script.
            EXPECT_TRUE(all.insert(name).second) << name.toStdString() << " ran twice";
            EXPECT_NE(r.out.find(name.toStdString()), std::string::npos);
        }
        const bool hasFailing = suites.begin()->second.count(QStringLiteral("fails.kv5")) > 0;
        // Counts the parts that held the failing script; just that part may exit with 1.
        failing += hasFailing;
        EXPECT_EQ(r.status, hasFailing ? 1 : 0) << part;
    }
    EXPECT_EQ(all, std::set<QString>(scripts.begin(), scripts.end()));
    EXPECT_EQ(failing, 1);
}

TEST(RunShards, APartWithoutScriptsPassesAndABadPartIsAUsageError)
{
    ToolDir dir;
    dir.write(QStringLiteral("a.kv5"), "show\n");
    // One script for two parts leaves part 2 empty, yet it must still write a report.
    const ToolRun empty = dir.kv5(Args({"run", "--shard", "2/2", "--junit", "r.xml", "a.kv5"}));
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, "kv5 run: part 2 of 2 has no scripts\n");
    const auto suites = Cases(dir.read(QStringLiteral("r.xml")));
    ASSERT_EQ(suites.size(), 1u);
    EXPECT_EQ(suites.begin()->first, QStringLiteral("kv5 run (part 2 of 2)"));
    EXPECT_TRUE(suites.begin()->second.empty());
    // Below the range, above N, no slash, no numbers, and one number too many.
    for (const char* bad : {"0/2", "3/2", "1", "a/b", "1/2/3"}) {
        const ToolRun r = dir.kv5(Args({"run", "--shard", bad, "a.kv5"}));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--shard takes K/N"), std::string::npos) << bad;
    }
}

} // namespace
} // namespace kv5::tooltest
