// The reset question, the close however it comes (close box, window manager,
// SIGTERM, SIGINT, SIGHUP), and failures of memory.bin that end the program.
#include "frontend/window/WindowSession.h"

#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kv5::windowtest {
namespace {

const QString kResetQuestion = QStringLiteral("Opravdu chcete resetovat emulátor a smazat paměť.");

// Lets Qt handle what a signal left for it, as a message box's own event loop
// does while it is open.
void DeliverSignal(int signalNumber, const VirtualEventHost& host)
{
    ::raise(signalNumber);
    for (int i = 0; i < 10 && !host.ended(); ++i)
        QCoreApplication::processEvents();
}

using Reset = WindowSession;

// On B2 with program 5 loaded for room 2, Wednesday: "No" changes nothing.
TEST_F(Reset, AnsweredNoChangesNothing)
{
    dir.write(QString::fromLatin1(kMemoryFile), MemoryWithAssignment(2, 3, 5));
    Form();
    host.queueAnswer(MsgResult::No);
    std::int64_t t = Keys("s1 l1 s1", 100); // B2, room 2
    QString rowBefore;
    At(t, [&] { rowBefore = Row(4); });
    t = Press(form->cmdReset(), t, kShortMs);
    QString rowAfter;
    std::int32_t room = 0;
    At(t + 100, [&] {
        rowAfter = Row(4);
        room = Ctl().lRoom;
    });
    CloseAt(t + 120);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const auto& box = host.messageBoxes().front();
    EXPECT_EQ(box.text, kResetQuestion);
    EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    EXPECT_EQ(box.icon, MsgIcon::Question);
    EXPECT_EQ(box.caption, QStringLiteral("KV5 Emulátor"));
    EXPECT_EQ(Ctl().lState, 3);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(rowAfter, rowBefore);
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), MemoryWithAssignment(2, 3, 5));
}

// "Yes" on B2 shows A1 from the cleared state; the panel shows the start-up
// values but for the last key, B1 shows "NE", and the close writes zeros.
TEST_F(Reset, AnsweredYesClearsAndShowsA1)
{
    dir.write(QString::fromLatin1(kMemoryFile), MemoryWithAssignment(1, 1, 5));
    Form();
    host.queueAnswer(MsgResult::Yes);
    std::int64_t t = Keys("s1 l1 s3", 100); // B2, room 1 Monday: program 6
    t = Press(form->cmdReset(), t, kShortMs);
    QString title, panel;
    At(t + 200, [&] {
        title = Row(2).trimmed();
        panel = Panel();
    });
    t = Keys("s1", t + 200);
    QString b1Program;
    At(t + 100, [&] { b1Program = Row(5); });
    CloseAt(t + 120);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(title, QStringLiteral("RIDICI JEDNOTKA KV5"));
    EXPECT_EQ(panel, StartUpPanelText(QStringLiteral("Tl.3")));
    EXPECT_EQ(b1Program, QStringLiteral("    Prirazeny program: NE  ").leftJustified(50));
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), QByteArray(static_cast<int>(kMemoryFileSize), '\0'));
}

// Every way the window goes away saves memory.bin and ends with status 0,
// even in the middle of a long press.
enum class CloseBy { CloseBox, WindowManager, Term, Interrupt, Hangup };

class Close : public WindowSession, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(Close, SavesMemoryAndEndsWithZero)
{
    Form();
    std::int64_t t = Keys("s1 l1 s3 s3", 100); // B2: program 2 for room 1, Monday
    host.at(t, [this] { QTest::mousePress(Window(), Qt::LeftButton, {}, CentreOf(form->cmdT(4))); });
    host.at(t + 1100, [this] {
        switch (GetParam()) {
        case CloseBy::CloseBox: form->close(); break;
        case CloseBy::WindowManager: Window()->close(); break;
        case CloseBy::Term: ::raise(SIGTERM); break;
        case CloseBy::Interrupt: ::raise(SIGINT); break;
        case CloseBy::Hangup: ::raise(SIGHUP); break;
        }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(host.nowMs(), t + 1100) << "ends in the pump that delivered the close";
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), MemoryWithAssignment(1, 1, 2));
    EXPECT_FALSE(QFileInfo::exists(dir.file(MemoryTempFileName())));
}

INSTANTIATE_TEST_SUITE_P(Window, Close,
                         ::testing::Values(CloseBy::CloseBox, CloseBy::WindowManager, CloseBy::Term, CloseBy::Interrupt,
                                           CloseBy::Hangup),
                         [](const auto& info) {
                             switch (info.param) {
                             case CloseBy::CloseBox: return "CloseBox";
                             case CloseBy::WindowManager: return "WindowManager";
                             case CloseBy::Term: return "SIGTERM";
                             case CloseBy::Interrupt: return "SIGINT";
                             case CloseBy::Hangup: return "SIGHUP";
                             }
                             return "Unknown";
                         });

using Shutdown = WindowSession;

// SIGTERM while the reset question is open: the memory as it was is saved,
// and the unanswered reset is not carried out.
TEST_F(Shutdown, SignalDuringResetQuestionSavesWithoutReset)
{
    dir.write(QString::fromLatin1(kMemoryFile), MemoryWithAssignment(2, 3, 5));
    Form();
    host.setAnswerer([this](const VirtualEventHost::MessageBoxCall&) {
        DeliverSignal(SIGTERM, host);
        return MsgResult::Yes;
    });
    Press(form->cmdReset(), 100, kShortMs);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(host.messageBoxes().front().text, kResetQuestion);
    EXPECT_EQ(Ctl().lAssignment(2, 3), 5);
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), MemoryWithAssignment(2, 3, 5));
}

// A memory.bin that cannot be replaced (here a directory of that name, made
// during the session: at the start it would be an error) is reported at the
// close, on screen and on stderr, naming the file and the system's reason,
// with the choices of what to do. A signal while the question waits for an
// answer ends the program at once with status 1 (and the memory in a rescue
// file).
TEST_F(Shutdown, FailedSaveReportsAndEndsWithOne)
{
    Form();
    At(100, [this] {
        ASSERT_TRUE(QDir(dir.file(QString())).mkdir(QString::fromLatin1(kMemoryFile)));
        ASSERT_TRUE(QDir(dir.file(QString::fromLatin1(kMemoryFile))).mkdir(QStringLiteral("keep")));
    });
    // Nobody answers; a signal then ends the program at once.
    bool endedDuringBox = false;
    host.queueChoice([&] {
        DeliverSignal(SIGTERM, host);
        endedDuringBox = host.ended();
        return frmKv5::TryAgain;
    });
    CloseAt(200);
    ::testing::internal::CaptureStderr();
    const int status = Run();
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(endedDuringBox);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const auto& box = host.messageBoxes().front();
    EXPECT_EQ(box.choices, frmKv5::SaveFailureChoices());
    EXPECT_EQ(box.icon, MsgIcon::Critical);
    EXPECT_EQ(box.caption, QStringLiteral("KV5 Emulátor"));
    const QString path = dir.file(QString::fromLatin1(kMemoryFile));
    const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
    EXPECT_TRUE(box.text.contains(path)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(reason)) << box.text.toStdString();
    EXPECT_TRUE(err.contains(path)) << err.toStdString();
    EXPECT_TRUE(err.contains(reason)) << err.toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// A memory.bin that cannot be read ends the program before the window shows.
// A close while the message is open, by a signal or by the program, ends it
// at once, with status 1 and without a save over the file that could not be
// read.
class FailedLoad : public WindowSession, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedLoad, EndsWithoutShowingOrSaving)
{
    const bool bySignal = GetParam();
    const QByteArray name(kMemoryFile);
    ASSERT_EQ(::symlink(name.constData(), dir.file(QString::fromLatin1(kMemoryFile)).toLocal8Bit().constData()), 0)
        << "a link to itself cannot be examined";
    Form();
    bool shownDuringBox = true;
    bool endedDuringBox = false;
    host.setAnswerer([&](const VirtualEventHost::MessageBoxCall&) {
        shownDuringBox = form->isVisible();
        if (bySignal)
            DeliverSignal(SIGTERM, host);
        else
            form->close();
        endedDuringBox = host.ended();
        return MsgResult::OK;
    });
    ::testing::internal::CaptureStderr();
    const int status = Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(endedDuringBox);
    EXPECT_FALSE(shownDuringBox);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(host.messageBoxes().front().icon, MsgIcon::Critical);
    EXPECT_NE(err.find("memory.bin"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one error, no save tried: " << err;
    EXPECT_TRUE(QFileInfo(dir.file(QString::fromLatin1(kMemoryFile))).isSymLink());
    EXPECT_TRUE(Row(2).trimmed().isEmpty()) << "the main loop never ran";
}

INSTANTIATE_TEST_SUITE_P(Window, FailedLoad, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BySignal" : "ByClose"; });

} // namespace
} // namespace kv5::windowtest
