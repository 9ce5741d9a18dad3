// kv5 run skips the passes that change nothing, and `--no-skip` runs every
// one: random scripts, run both ways, give the same output, trace, JUnit
// report, snapshots, animations and memory files, byte for byte.

#include "frontend/tool/ToolProcess.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace kv5::tooltest {
namespace {

// A script that walks the screens at random: presses short and long, waits
// from a millisecond to an hour, clock settings near the turn of a minute,
// of the day and of a daylight-saving change, snapshots, animations, memory
// saves, resets and texts waited for.
QByteArray RandomScript(unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    const char* clocks[] = {"2024-01-01 23:59:57", "2024-03-31 01:59:58", "2024-10-27 02:59:59", "2024-02-29 12:00:00",
                            "2025-12-31 23:59:59"};
    const char* texts[] = {"NASTAVENI", "Den: 2", "PROGRAM +1", "Hodina: 01", "USEK SE POUZIJE"};
    QByteArray s;
    // A quarter of the walks start in B3 (a program assigned), half of those in B4.
    if (seed % 4 == 0)
        s += "press 1\nhold 1 1100ms\npress 3\nhold 1 1100ms\n";
    if (seed % 8 == 0)
        s += "hold 1 1100ms\n";
    bool recording = false;
    const int commands = pick(5, 40);
    for (int i = 0; i < commands; ++i) {
        const int kind = pick(0, 99);
        if (kind < 30)
            s += QByteArray("press ") + QByteArray::number(pick(1, 4))
                 + (pick(0, 3) == 0 ? QByteArray(" ") + QByteArray::number(pick(2, 5)) : QByteArray());
        else if (kind < 45)
            s +=
                QByteArray("hold ") + QByteArray::number(pick(1, 4)) + ' ' + QByteArray::number(pick(990, 1600)) + "ms";
        else if (kind < 50)
            s += QByteArray(pick(0, 1) ? "down " : "up ") + QByteArray::number(pick(1, 4));
        else if (kind < 62)
            s += "wait " + QByteArray::number(pick(1, 1500)) + "ms";
        else if (kind < 72)
            s += "wait " + QByteArray::number(pick(1, 59)) + "s" + QByteArray::number(pick(0, 999)) + "ms";
        else if (kind < 77)
            s += "wait " + QByteArray::number(pick(1, 20)) + "m";
        else if (kind < 78)
            s += "wait 1h";
        else if (kind < 82)
            s += QByteArray("clock ") + clocks[pick(0, 4)];
        else if (kind < 85)
            s += "snapshot s" + QByteArray::number(i) + ".png";
        else if (kind < 88) {
            s += recording ? QByteArray("record stop") : "record start r" + QByteArray::number(i) + ".gif scale 1";
            recording = !recording;
        } else if (kind < 91)
            s += "memory save m" + QByteArray::number(i) + ".bin";
        else if (kind < 93)
            s += "reset";
        else if (kind < 96)
            s += QByteArray("wait-for text \"") + texts[pick(0, 4)] + "\" within " + QByteArray::number(pick(1, 3))
                 + "s";
        else
            s += "show";
        s += '\n';
    }
    return s;
}

struct Outcome {
    ToolRun run;
    std::map<QString, QByteArray> files; // every file the run left, by name
};

Outcome RunAll(int scripts, const QStringList& extra)
{
    ToolDir dir;
    QStringList args{QStringLiteral("run"), QStringLiteral("--trace"), QStringLiteral("--junit"),
                     QStringLiteral("report.xml")};
    for (int i = 0; i < scripts; ++i) {
        const QString name = QStringLiteral("s%1.kv5").arg(i);
        dir.write(name, RandomScript(static_cast<unsigned>(i)));
        args << name;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path(QString()));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Prague"));
    Outcome o;
    // Every pass of 240 walks takes minutes under the sanitizers.
    o.run = dir.kv5(args + extra, env, 500'000);
    for (const QString& name : dir.entries())
        o.files[name] = dir.read(name);
    // The report's times are the wall clock's: the one thing that skipping changes.
    QString report = QString::fromUtf8(o.files[QStringLiteral("report.xml")]);
    report.replace(QRegularExpression(QStringLiteral(" time=\"[0-9.]+\"")), QStringLiteral(" time=\"\""));
    EXPECT_TRUE(report.contains(QStringLiteral("<testcase"))) << report.toStdString();
    o.files[QStringLiteral("report.xml")] = report.toUtf8();
    return o;
}

TEST(RunSkipping, RandomScriptsGiveTheSameWithEveryPassRun)
{
    constexpr int kScripts = 240;
    const Outcome skipped = RunAll(kScripts, {});
    const Outcome stepped = RunAll(kScripts, {QStringLiteral("--no-skip")});
    EXPECT_EQ(skipped.run.status, stepped.run.status);
    EXPECT_EQ(skipped.run.out, stepped.run.out);
    EXPECT_EQ(skipped.run.err, stepped.run.err);
    // The trace shows the rows after every command: the walks reach every screen.
    for (const char* title :
         {"PRIRAZENE PROGRAMY", "NASTAV. MIST. / DNE / PROG.", "NASTAVENI CAS. USEKU", "NASTAVENI HODINY A MINUTY"})
        EXPECT_NE(stepped.run.out.find(title), std::string::npos) << "no script reached " << title;
    ASSERT_EQ(skipped.files.size(), stepped.files.size());
    for (const auto& [name, bytes] : stepped.files) {
        const auto other = skipped.files.find(name);
        ASSERT_NE(other, skipped.files.end()) << name.toStdString();
        EXPECT_TRUE(other->second == bytes) << name.toStdString() << " differs";
    }
    for (const char* kind : {".gif", ".png", ".bin", "report.xml"})
        EXPECT_TRUE(std::any_of(stepped.files.begin(), stepped.files.end(),
                                [kind](const auto& f) { return f.first.endsWith(QLatin1String(kind)); }))
            << "no " << kind << " was written";
}

} // namespace
} // namespace kv5::tooltest
