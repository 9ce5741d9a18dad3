// A script recorded in the window replays with `kv5 run`: the window runs on
// the virtual clock, driven by mouse events on its keys and its reset button
// and by typing into the schedule editor; "Nahrát skript…" records it all,
// and the kv5 program then runs the script in the folder it was written to.

#include "frontend/editor/EditorInput.h"
#include "frontend/editor/ScheduleModels.h"
#include "frontend/tool/ToolProcess.h"
#include "frontend/window/RecordingSession.h"
#include "frontend/window/ScriptRecorder.h"
#include "memory/MemoryFile.h"

#include <QListView>
#include <QRegularExpression>
#include <QSet>

#include <csignal>

namespace kv5::windowtest {
namespace {

class RecordReplay : public RecordingSession {
protected:
    // Runs `kv5 run` with `arguments` in the session's folder.
    tooltest::ToolRun Replay(const QStringList& arguments)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(KV5_TOOL), QStringList{QStringLiteral("run")} + arguments);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
    }
};

int CountMatching(const QStringList& lines, const char* pattern)
{
    return static_cast<int>(lines.filter(QRegularExpression(QString::fromLatin1(pattern))).size());
}

// A walk through every screen, its waits and holds of many lengths: 50
// presses, two of them overlapping on one key (two mouse buttons), a reset
// answered No and one answered Yes, and edits in the schedule editor. Its
// recording replays, and ends with the memory the window ended with.
TEST_F(RecordReplay, AWalkThroughEveryScreenReplays)
{
    QByteArray start = MemoryWithAssignment(1, 1, 5);
    start[AssignmentOffset(2, 2)] = 12;
    dir.write(QString::fromLatin1(kMemoryFile), start);
    Form();
    // The session begins on B1, so the recording's power cut is seen.
    std::int64_t t = Key(1, 200, 60, 300);
    RecordAt(t + 437, QStringLiteral("walk.kv5"));
    QString captionWhileRecording;
    At(t + 500, [&] { captionWhileRecording = form->windowTitle(); });
    t += 1210;
    // A1: key 2 does nothing; a 1 ms click of key 1 opens B1.
    t = Key(2, t, 83, 517);
    t = Key(1, t, 1, 2345); // B1 walks for two seconds
    t = Key(3, t, 150, 260);
    t = Key(1, t, 1003, 333); // long: B2
    // B2: programs, days and rooms.
    for (const auto& [k, hold, gap] : std::initializer_list<std::tuple<int, int, int>>{{3, 40, 40},
                                                                                       {4, 97, 211},
                                                                                       {4, 30, 15},
                                                                                       {3, 1111, 90},
                                                                                       {2, 55, 73},
                                                                                       {3, 999, 40},
                                                                                       {1, 45, 120},
                                                                                       {2, 62, 62},
                                                                                       {2, 38, 44},
                                                                                       {4, 51, 51},
                                                                                       {3, 47, 1999},
                                                                                       {1, 20, 480}})
        t = Key(k, t, hold, gap);
    t = Key(2, t, 1250, 400); // ULOZIT: B1
    t = Key(1, t, 1500, 140); // B2 again, room 1 Monday: program 5
    // The editor gives room 1, Monday program 7 and slot 2 of program 7 a
    // start time: two edits, one snapshot.
    At(t, [this] {
        form->OpenScheduleEditor();
        ScheduleEditor& editor = *form->scheduleEditor();
        QTableView& assignments = editor.assignmentTable();
        kv5::testing::TypeInto(assignments, assignments.model()->index(0, 0), QStringLiteral("7"));
        editor.programList().setCurrentIndex(editor.programList().model()->index(6, 0));
        kv5::testing::TypeInto(editor.slotTable(), editor.slotTable().model()->index(1, SlotModel::StartColumn),
                               QStringLiteral("0615"));
    });
    t += 700;
    t = Key(1, t, 1020, 200); // B3 of program 7
    for (const auto& [k, hold, gap] : std::initializer_list<std::tuple<int, int, int>>{{2, 70, 90},
                                                                                       {3, 40, 40},
                                                                                       {3, 40, 40},
                                                                                       {3, 33, 400},
                                                                                       {4, 88, 66},
                                                                                       {1, 41, 52},
                                                                                       {2, 64, 300},
                                                                                       {3, 1004, 123}})
        t = Key(k, t, hold, gap);
    t = Key(1, t, 1300, 250); // B4
    for (const auto& [k, hold, gap] : std::initializer_list<std::tuple<int, int, int>>{{1, 40, 40},
                                                                                       {1, 45, 60},
                                                                                       {2, 50, 50},
                                                                                       {3, 40, 35},
                                                                                       {3, 40, 35},
                                                                                       {3, 40, 610},
                                                                                       {4, 70, 80},
                                                                                       {1, 1100, 90},
                                                                                       {4, 1200, 90}})
        t = Key(k, t, hold, gap);
    t = Key(2, t, 1010, 500); // ULOZIT: B3 of the slot edited
    t = Key(1, t, 1005, 300); // B4
    t = Key(3, t, 1400, 300); // PROGRAMY: B2
    // A further edit on B2, then ULOZIT to B1 and back to A1.
    At(t, [this] {
        QTableView& assignments = form->scheduleEditor()->assignmentTable();
        kv5::testing::TypeInto(assignments, assignments.model()->index(0, 1), QStringLiteral("9"));
    });
    t += 150;
    t = Key(2, t, 1200, 1700);
    t = Key(4, t, 70, 800); // A1
    // Two mouse buttons on key 1: down, down, up, up.
    At(t, [this] { QTest::mousePress(Window(), Qt::LeftButton, {}, CentreOf(form->cmdT(1))); });
    At(t + 60, [this] { QTest::mousePress(Window(), Qt::RightButton, {}, CentreOf(form->cmdT(1))); });
    At(t + 130, [this] { QTest::mouseRelease(Window(), Qt::RightButton, {}, CentreOf(form->cmdT(1))); });
    At(t + 210, [this] { QTest::mouseRelease(Window(), Qt::LeftButton, {}, CentreOf(form->cmdT(1))); });
    t += 900;
    // The reset, answered No and then Yes, on B1.
    host.queueAnswer(MsgResult::No);
    host.queueAnswer(MsgResult::Yes);
    t = Press(form->cmdReset(), t, 50) + 600;
    t = Press(form->cmdReset(), t, 50) + 700;
    t = Key(1, t, 40, 500);
    t = Key(1, t, 1200, 300); // B2 of the cleared memory
    t = Key(3, t, 40, 300);
    QByteArray memoryAtTheEnd;
    QString captionAfter;
    At(t, [&] {
        memoryAtTheEnd = QByteArray(reinterpret_cast<const char*>(Encode(form->Unit().memory()).data()),
                                    static_cast<int>(kMemoryFileSize));
        MenuEntry(QStringLiteral("Ukončit nahrávání")).trigger();
        captionAfter = form->windowTitle();
    });
    CloseAt(t + 100);
    ASSERT_EQ(Run(), 0);

    EXPECT_EQ(captionWhileRecording, QStringLiteral("Řídící jednotka KV5 – nahrává se"));
    EXPECT_EQ(captionAfter, QStringLiteral("Řídící jednotka KV5"));
    const QStringList lines = ScriptLines(QStringLiteral("walk.kv5"));
    EXPECT_EQ(lines.at(3), QStringLiteral("memory load walk.bin"));
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("clock "))) << lines.at(4).toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("walk.bin")), start) << "the memory at the start";
    const int presses = CountMatching(lines, "^(press|hold) ") + CountMatching(lines, "^up ");
    EXPECT_GE(presses, 40);
    EXPECT_EQ(CountMatching(lines, "^down 1$"), 2);
    EXPECT_EQ(CountMatching(lines, "^up 1$"), 2);
    EXPECT_EQ(CountMatching(lines, "^reset$"), 1);
    EXPECT_EQ(CountMatching(lines, "^memory load walk-1\\.bin$"), 1);
    EXPECT_EQ(CountMatching(lines, "^memory load walk-2\\.bin$"), 1);
    EXPECT_EQ(CountMatching(lines, "^memory load "), 3);
    QSet<QString> screens;
    for (const QString& line : lines.filter(QRegularExpression(QStringLiteral("^expect screen "))))
        screens << line.mid(14);
    EXPECT_EQ(screens, (QSet<QString>{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("B2"),
                                      QStringLiteral("B3"), QStringLiteral("B4")}));
    EXPECT_GE(CountMatching(lines, "^expect row "), 40);
    EXPECT_EQ(CountMatching(lines, "^hold \\d 1s(\\d+ms)?$"), 14) << "the long presses stay long";

    const tooltest::ToolRun run =
        Replay({QStringLiteral("--memory"), QStringLiteral("replayed.bin"), QStringLiteral("walk.kv5")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("PASS walk.kv5"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read(QStringLiteral("replayed.bin")), memoryAtTheEnd);
}

enum class Ending { Signal, LostDisplay };

class RecordingEnds : public RecordReplay, public ::testing::WithParamInterface<Ending> {};

// Ending the program while recording ends the recording first: after a
// SIGTERM, or with the display gone, the script is on disk complete and
// replays. Its last press came 1 ms before the end, too early for an
// answer: it is there, unchecked.
TEST_P(RecordingEnds, WithTheScriptComplete)
{
    Form();
    RecordAt(100, QStringLiteral("end.kv5"));
    std::int64_t t = Key(1, 300, 40, 300);
    t = Key(1, t, 1100, 200); // B2
    t = Key(3, t, 40, 300);   // program 1 for room 1, Monday
    t = Key(4, t, 40, 1);     // program NE again, not answered
    if (GetParam() == Ending::Signal) {
        At(t, [] { ::raise(SIGTERM); });
    } else {
        // What the exit hook does when the display goes away.
        At(t, [this] {
            form->SaveBeforeExit();
            host.endProgram(1);
        });
    }
    EXPECT_EQ(Run(), GetParam() == Ending::Signal ? 0 : 1);
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), QByteArray(static_cast<int>(kMemoryFileSize), '\0'));
    const QStringList lines = ScriptLines(QStringLiteral("end.kv5"));
    const qsizetype last = lines.lastIndexOf(QRegularExpression(QStringLiteral("(press|hold) .*")));
    ASSERT_GT(last, 0);
    EXPECT_EQ(lines.at(last), QStringLiteral("hold 4 40ms"));
    EXPECT_EQ(lines.at(last + 1), QStringLiteral("# The unit had not answered yet: nothing to check."));
    EXPECT_EQ(CountMatching(lines, "^expect row 5 \"  Nastaveny program: 1\"$"), 1);
    const tooltest::ToolRun run = Replay({QStringLiteral("end.kv5")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Ends, RecordingEnds, ::testing::Values(Ending::Signal, Ending::LostDisplay),
                         [](const auto& info) { return info.param == Ending::Signal ? "Sigterm" : "LostDisplay"; });

} // namespace
} // namespace kv5::windowtest
