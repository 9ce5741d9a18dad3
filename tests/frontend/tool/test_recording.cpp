// Animations of runs: every frame of a recorded walk through the five
// screens is the snapshot of its moment, the delays follow the unit's clock,
// and a recording that cannot be written says so once while the checks go on.

#include "firmware/SteppedUnit.h"
#include "frontend/tool/ToolCommands.h"
#include "imaging/GifAnimation.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "script/Session.h"
#include "support/FileSizeLimit.h"
#include "support/GifDecode.h"
#include "support/ReadOnlyDirectory.h"
#include "support/TempWorkingDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kv5::tool {
namespace {

using namespace kv5::script;

using testing::DecodedGif;
using testing::DecodeGif;

// A press of `key` held `holdMs` (none for key 0), then `waitMs` of the unit.
struct Step {
    int key;
    std::int64_t holdMs;
    std::int64_t waitMs;
};
// A1 -> B1 -> B2 (program 1) -> B3 (slot used, 1 degree) -> B4 (01:01) and
// back through B3, B2 and B1 to A1.
const Step kWalk[] = {{0, 0, 1100},   {1, 100, 1200}, {1, 1000, 300},  {3, 100, 200}, {1, 1000, 300},
                      {2, 100, 150},  {3, 100, 150},  {1, 1000, 300},  {1, 100, 150}, {3, 100, 150},
                      {2, 1000, 200}, {2, 1000, 200}, {2, 1000, 1100}, {4, 100, 1100}};

struct Change {
    std::int64_t atMs;
    QImage image;
};
struct Frame {
    QImage image;
    int delay;
};

// The frames that GifAnimation.h promises for these changes: each starts at
// its moment rounded to hundredths, one that the next replaces in less than
// kGifMinDelay gives way to it, the last holds a second past the end.
std::vector<Frame> ExpectedFrames(const std::vector<Change>& changes, std::int64_t endMs)
{
    const std::int64_t t0 = changes.front().atMs;
    const auto at = [t0](std::int64_t ms) { return static_cast<int>((ms - t0 + 5) / 10); };
    std::vector<Frame> frames;
    QImage pending = changes.front().image;
    int pendingAt = 0;
    for (std::size_t i = 1; i < changes.size(); ++i) {
        const int now = at(changes[i].atMs);
        if (now - pendingAt < kGifMinDelay) {
            pending = changes[i].image;
            continue;
        }
        frames.push_back({pending, now - pendingAt});
        pending = changes[i].image;
        pendingAt = now;
    }
    frames.push_back({pending, at(endMs) - pendingAt + kGifEndHold});
    return frames;
}

TEST(Recording, EveryFrameIsTheSnapshotOfItsMomentOnTheUnitsClock)
{
    constexpr int kScale = 2;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.gif"));
    Session unit(DefaultStart());
    unit.advance(333); // the animation's clock starts with the recording
    ASSERT_EQ(ErrorText(unit.startRecording(path, kScale)), QString());
    EXPECT_TRUE(unit.isRecording());
    // The snapshot after every 1 ms step: each change of it, at its moment.
    // (The dots at scale 1 tell cheaply whether anything changed.)
    std::vector<Change> changes{{unit.nowMs(), unit.image(kScale)}};
    QImage dots = unit.image(1);
    std::set<int> screens;
    const auto run = [&](std::int64_t ms) {
        for (std::int64_t i = 0; i < ms; ++i) {
            unit.advance(1);
            QImage now = unit.image(1);
            if (now != dots)
                changes.push_back({unit.nowMs(), unit.image(kScale)});
            dots = std::move(now);
            screens.insert(unit.screen());
        }
    };
    for (const Step& step : kWalk) {
        if (step.key != 0) {
            unit.press(step.key, step.holdMs);
            run(1 + step.holdMs + kAnswerMs);
        }
        run(step.waitMs);
    }
    const std::int64_t endMs = unit.nowMs();
    ASSERT_EQ(ErrorText(unit.stopRecording()), QString());
    EXPECT_FALSE(unit.isRecording());
    EXPECT_EQ(screens, (std::set<int>{1, 2, 3, 4, 5}));

    const std::vector<Frame> expected = ExpectedFrames(changes, endMs);
    const DecodedGif gif = DecodeGif(path);
    ASSERT_EQ(gif.error, QString());
    ASSERT_GT(expected.size(), 15u);
    ASSERT_EQ(gif.frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(gif.frames[i].picture == expected[i].image) << "frame " << i;
        EXPECT_EQ(gif.frames[i].delay, expected[i].delay) << "frame " << i;
    }
    EXPECT_EQ(gif.totalDelay() - kGifEndHold, (endMs - changes.front().atMs + 5) / 10);
}

ScriptResult RunText(const char* script, const RunOptions& options = {})
{
    const ParseResult parsed = ParseScript(QByteArray(script));
    EXPECT_TRUE(std::holds_alternative<std::vector<Command>>(parsed));
    return RunScript(QStringLiteral("s.kv5"), std::get<std::vector<Command>>(parsed), options);
}

TEST(Recording, RecordStartAndStopRecordThePartBetween)
{
    const TempWorkingDir dir;
    const ScriptResult r = RunText("wait 2s\nrecord start part.gif scale 1\npress 1\nwait 1500ms\nsnapshot b1.png\n"
                                   "record stop\nwait 3s\n");
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    const DecodedGif gif = DecodeGif(dir.file(QStringLiteral("part.gif")));
    ASSERT_EQ(gif.error, QString());
    EXPECT_EQ(QSize(gif.width, gif.height), QSize(301, 72));
    // From the start to the stop (1604 ms), and the last picture's second.
    EXPECT_EQ(gif.totalDelay(), 160 + kGifEndHold);
    const QImage b1 = QImage(dir.file(QStringLiteral("b1.png"))).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(gif.frames.back().picture == b1);
    EXPECT_TRUE(gif.frames.front().picture != b1);
}

TEST(Recording, TheWholeRunFromItsFirstScreenToItsEnd)
{
    const TempWorkingDir dir;
    RunOptions options;
    options.recordFile = QStringLiteral("run.gif");
    options.recordScale = 4;
    const ScriptResult r = RunText("press 1\nwait 2s\nsnapshot end.png scale 4\n", options);
    ASSERT_EQ(r.status, kExitOk) << r.err.toStdString();
    const DecodedGif gif = DecodeGif(dir.file(QStringLiteral("run.gif")));
    ASSERT_EQ(gif.error, QString());
    EXPECT_EQ(QSize(gif.width, gif.height), QSize(301, 72) * 4);
    // From the first screen drawn, at the end of the start-up.
    EXPECT_EQ(gif.totalDelay(), (r.unitMs - SteppedUnit::kStartUpMs + 5) / 10 + kGifEndHold);
    EXPECT_TRUE(gif.frames.back().picture
                == QImage(dir.file(QStringLiteral("end.png"))).convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(gif.frames.front().picture, gif.frames.back().picture);
}

// The disk fills while the recording runs: one message, the script goes on
// and its checks count, and the status is that of a file not written.
TEST(Recording, AFullDiskStopsTheRecordingOnceAndTheChecksGoOn)
{
    struct Case {
        const char* script;
        const char* summary;
        const char* where; // where the message is given
    };
    const Case cases[] = {
        {"record start a.gif scale 8\npress 1\nwait 20s\nexpect screen B1\nrecord stop\nwait 1s\n", "PASS s.kv5",
         "s.kv5:5: "},
        {"record start a.gif scale 8\npress 1\nwait 20s\nexpect screen B2\n", "FAIL s.kv5", "s.kv5: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const TempWorkingDir dir;
        ScriptResult r;
        {
            const FileSizeLimit limit(20000);
            r = RunText(c.script);
        }
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_TRUE(r.out.contains(QLatin1String(c.summary))) << r.out.toStdString();
        EXPECT_EQ(r.err.count(QStringLiteral("the recording stopped")), 1) << r.err.toStdString();
        // Where the recording ends, with the moment of the frame past the
        // limit: the first one, the display at the start (4 ms into the
        // run), written when the change to B1 came.
        EXPECT_TRUE(r.err.contains(QLatin1String(c.where)
                                   + QStringLiteral("the recording stopped at 0.004 s of unit time: ")
                                   + QDir::toNativeSeparators(QStringLiteral("a.gif")) + QStringLiteral(": ")))
            << r.err.toStdString();
        // The run went on to its end, and nothing of the animation is left.
        EXPECT_GT(r.unitMs, 20000);
        EXPECT_EQ(dir.entries(), QStringList());
    }
}

int RunCommandInProcess(const QStringList& arguments, std::string& err)
{
    ::testing::internal::CaptureStderr();
    const int status = RunCommand(QStringList{QStringLiteral("kv5 run")} + arguments);
    err = ::testing::internal::GetCapturedStderr();
    return status;
}

struct Refusal {
    const char* name;
    QStringList arguments;
    const char* err;
};

TEST(Recording, AnAnimationThatCannotBeWrittenIsRefusedBeforeAnythingRuns)
{
    const TempWorkingDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    QDir(dir.path()).mkdir(QStringLiteral("a.gif"));
    const QString script = dir.file(QStringLiteral("s.kv5"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("snapshot first.png\npress 1\nrecord start locked/x.gif\n");
    file.close();
    const QString e = QStringLiteral("-e");
    const Refusal cases[] = {
        {"missing folder",
         {e, QStringLiteral("snapshot first.png"), e, QStringLiteral("record start no/x.gif")},
         "-e:2: no/x.gif: the folder "},
        {"a folder of the name",
         {e, QStringLiteral("snapshot first.png"), e, QStringLiteral("record start a.gif")},
         "-e:2: a.gif: is a folder"},
        {"read-only folder", {script}, "s.kv5:3: locked/x.gif: the folder "},
        {"--record into a missing folder",
         {QStringLiteral("--record"), QStringLiteral("no/x.gif"), e, QStringLiteral("snapshot first.png")},
         "kv5 run: --record no/x.gif: the folder "},
        {"--record of two scripts",
         {QStringLiteral("--record"), QStringLiteral("x.gif"), script, script},
         "--record records one script"},
        {"--record beside record start",
         {QStringLiteral("--record"), QStringLiteral("x.gif"), e, QStringLiteral("snapshot first.png"), e,
          QStringLiteral("record start y.gif")},
         "-e:2: the whole run is recorded already"},
        {"--record-scale alone",
         {QStringLiteral("--record-scale"), QStringLiteral("3"), e, QStringLiteral("snapshot first.png")},
         "--record-scale needs --record"},
        {"--record-scale 9",
         {QStringLiteral("--record"), QStringLiteral("x.gif"), QStringLiteral("--record-scale"), QStringLiteral("9"), e,
          QStringLiteral("snapshot first.png")},
         "from 1 to 8"},
        {"--record of a .png",
         {QStringLiteral("--record"), QStringLiteral("x.png"), e, QStringLiteral("snapshot first.png")},
         "a .gif file"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        int status;
        {
            ReadOnlyDirectory locked(dir.file(QStringLiteral("locked")));
            status = RunCommandInProcess(c.arguments, err);
        }
        EXPECT_EQ(status, kExitUsage);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("first.png")))) << "a command ran";
    }
}

} // namespace
} // namespace kv5::tool
