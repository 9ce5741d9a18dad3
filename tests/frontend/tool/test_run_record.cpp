// kv5 run --record as a user runs it: the animation of the walk example,
// its size, and the snapshots that the same run takes, each equal to the
// frame the animation shows at its moment.

#include "frontend/tool/ToolProcess.h"
#include "support/GifDecode.h"

#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kv5::tooltest {
namespace {

const QString kWalk = QStringLiteral(KV5_SOURCE_DIR "/examples/walk-a1-to-b4.kv5");

TEST(RunRecord, AThirtySecondWalkThroughTheFiveScreensAtScale2IsAtMost300KB)
{
    ToolDir dir;
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("--record"), QStringLiteral("walk.gif"), kWalk});
    ASSERT_EQ(r.status, 0) << r.err;
    const QByteArray gif = dir.read(QStringLiteral("walk.gif"));
    EXPECT_LE(gif.size(), 300 * 1024);
    const testing::DecodedGif decoded = testing::DecodeGif(dir.path(QStringLiteral("walk.gif")));
    ASSERT_EQ(decoded.error, QString());
    EXPECT_EQ(QSize(decoded.width, decoded.height), QSize(602, 144));
    EXPECT_GE(decoded.totalDelay(), 3000 + 100);
    EXPECT_TRUE(decoded.loops);
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("walk.gif")});
}

// Each `show` says its moment; the snapshot after it, taken at the same
// moment, is the frame the animation shows then. The moments lie clear of
// the changes (the clock's and B1's once a second, the answers to keys).
TEST(RunRecord, EachSnapshotIsTheFrameShownAtItsMoment)
{
    ToolDir dir;
    dir.write(QStringLiteral("s.kv5"), "wait 1500ms\nshow\nsnapshot 1.png scale 3\n"
                                       "press 1\nwait 200ms\nshow\nsnapshot 2.png scale 3\n"
                                       "wait 1s\nshow\nsnapshot 3.png scale 3\n"
                                       "hold 1\nwait 300ms\nshow\nsnapshot 4.png scale 3\n"
                                       "press 3\nwait 150ms\nshow\nsnapshot 5.png scale 3\n");
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("--record"), QStringLiteral("s.gif"),
                               QStringLiteral("--record-scale"), QStringLiteral("3"), QStringLiteral("s.kv5")});
    ASSERT_EQ(r.status, 0) << r.err;
    const testing::DecodedGif gif = testing::DecodeGif(dir.path(QStringLiteral("s.gif")));
    ASSERT_EQ(gif.error, QString());
    const QRegularExpression at(QStringLiteral("show \\(at (\\d+)\\.(\\d{3}) s\\)"));
    auto shows = at.globalMatch(QString::fromStdString(r.out));
    int n = 0;
    while (shows.hasNext()) {
        const auto m = shows.next();
        ++n;
        // The recording starts with the first screen, 4 ms into the run.
        const int ms = m.captured(1).toInt() * 1000 + m.captured(2).toInt() - 4;
        const testing::DecodedFrame* frame = gif.frameAt(ms / 10);
        ASSERT_NE(frame, nullptr);
        const QImage snapshot = QImage(dir.path(QStringLiteral("%1.png").arg(n))).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(snapshot.isNull());
        EXPECT_TRUE(frame->picture == snapshot) << "snapshot " << n << " at " << ms << " ms";
    }
    EXPECT_EQ(n, 5);
}

TEST(RunRecord, HelpListsTheOptionAndTheCommands)
{
    ToolDir dir;
    const ToolRun help = dir.kv5({QStringLiteral("run"), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    for (const char* part :
         {"--record <FILE.gif>", "--record-scale <N>", "record start FILE.gif [scale N]", "record stop"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

TEST(RunRecord, TheManPageListsTheOptionAndTheCommands)
{
    QFile page(QStringLiteral(KV5_SOURCE_DIR "/packaging/kv5.1.in"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray text = page.readAll();
    for (const char* part : {"\\-\\-record \" FILE.gif\"", "\\-\\-record\\-scale \" N\"",
                             "\"record start\" \" FILE.gif \"", "\"record stop\""})
        EXPECT_TRUE(text.contains(part)) << part;
}

} // namespace
} // namespace kv5::tooltest
