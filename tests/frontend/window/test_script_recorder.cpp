// Recording a script in the window: the menu's two entries and the caption,
// the start as after a power cut with the memory written beside the script,
// and the starts that are refused or asked about first.

#include "frontend/window/RecordingSession.h"
#include "frontend/window/ScriptRecorder.h"
#include "storage/MemoryLock.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace kv5::windowtest {
namespace {

const QString kTitle = QStringLiteral("Řídící jednotka KV5");
const QString kRecording = QStringLiteral(" – nahrává se");

using ScriptRecording = RecordingSession;

TEST_F(ScriptRecording, TheMenuAndTheCaptionShowIt)
{
    Form();
    struct Seen {
        bool start = false, stop = false;
        QString caption;
    };
    Seen before, during, after;
    const auto look = [this](Seen& seen) {
        seen = {MenuEntry(QStringLiteral("Nahrát skript…")).isVisible(),
                MenuEntry(QStringLiteral("Ukončit nahrávání")).isVisible(), form->windowTitle()};
    };
    At(100, [&] { look(before); });
    RecordAt(200, QStringLiteral("walk.kv5"));
    At(300, [&] { look(during); });
    StopAt(400);
    At(500, [&] { look(after); });
    CloseAt(600);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(before.start);
    EXPECT_FALSE(before.stop);
    EXPECT_EQ(before.caption, kTitle);
    EXPECT_FALSE(during.start);
    EXPECT_TRUE(during.stop);
    EXPECT_EQ(during.caption, kTitle + kRecording);
    EXPECT_TRUE(after.start);
    EXPECT_FALSE(after.stop);
    EXPECT_EQ(after.caption, kTitle);
}

// A save of memory.bin that fails and a recording both show in the caption,
// and each goes away on its own.
TEST_F(ScriptRecording, TheCaptionShowsAFailingSaveToo)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("scripts")));
    Form();
    // A directory in memory.bin's place once the session runs (at the start
    // it would be an error).
    At(50, [&] { ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("memory.bin/inside"))); });
    std::int64_t t = Keys("s1 l1 s3", 100); // a change of the memory: its save fails
    RecordAt(t + 1500, QStringLiteral("scripts/walk.kv5"));
    QString both, recording, failing;
    At(t + 1600, [&] { both = form->windowTitle(); });
    At(t + 1700, [&] { QDir(dir.file(QStringLiteral("memory.bin"))).removeRecursively(); });
    At(t + 2900, [&] { recording = form->windowTitle(); });
    At(t + 3000, [&] {
        ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("memory.bin"))));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("memory.bin/inside")));
        form->Unit().changeMemory([](ProgramMemory& m) { m.lAssignment(3, 3) = 3; });
    });
    StopAt(t + 4200);
    At(t + 4300, [&] { failing = form->windowTitle(); });
    host.endAt(t + 4400, 0);
    ::testing::internal::CaptureStderr();
    Run();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(both, frmKv5::SaveFailureTitle() + kRecording);
    EXPECT_EQ(recording, kTitle + kRecording);
    EXPECT_EQ(failing, frmKv5::SaveFailureTitle());
}

// The recording starts as a power cut of the unit would: A1 from a cleared
// LCD, the selection and the last key as at the start-up, the memory kept
// and written beside the script; nothing of it is a change of the memory.
TEST_F(ScriptRecording, StartsAsAfterAPowerCut)
{
    dir.write(QString::fromLatin1(kMemoryFile), MemoryWithAssignment(2, 1, 7));
    Form();
    std::int64_t t = Keys("s1 l1 s1", 100); // B2, room 2: program 7
    QString before;
    At(t, [&] { before = Row(5); });
    RecordAt(t + 100, QStringLiteral("walk"));
    QString panel, row8, script;
    int screen = 0;
    At(t + 110, [&] {
        screen = form->Unit().screen();
        row8 = Row(8);
        panel = form->Unit().panelText();
        script = QString::fromUtf8(dir.read(QStringLiteral("walk.kv5")));
    });
    CloseAt(t + 200);
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(before.trimmed(), QStringLiteral("Nastaveny program: 7"));
    EXPECT_EQ(screen, 1);
    EXPECT_EQ(row8.trimmed(), QStringLiteral("INFORMACE"));
    EXPECT_EQ(panel, StartUpPanelText(QStringLiteral("Žádná")));
    EXPECT_EQ(dir.read(QStringLiteral("walk.bin")), MemoryWithAssignment(2, 1, 7));
    EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), MemoryWithAssignment(2, 1, 7));
    EXPECT_TRUE(script.contains(QStringLiteral("\nmemory load walk.bin\nclock ")))
        << "on disk from the start: " << script.toStdString();
}

// Files the dialog did not name are asked about before they are replaced;
// the emulator's own memory file is never one of them.
TEST_F(ScriptRecording, AsksBeforeReplacingOtherFiles)
{
    struct Case {
        const char* chosen;
        QStringList present; // before the recording
        bool asked;
        MsgResult answer;
        bool records;
    };
    const QByteArray other = MemoryWithAssignment(1, 1, 4);
    const Case cases[] = {
        {"walk.kv5", {}, false, MsgResult::None, true},
        {"walk.kv5", {QStringLiteral("walk.kv5"), QStringLiteral("walk.bin")}, false, MsgResult::None, true},
        {"walk.kv5", {QStringLiteral("walk.bin")}, true, MsgResult::No, false},
        {"walk.kv5", {QStringLiteral("walk.bin")}, true, MsgResult::Yes, true},
        {"walk", {QStringLiteral("walk.kv5")}, true, MsgResult::No, false},
        {"walk", {QStringLiteral("walk.kv5"), QStringLiteral("walk.bin")}, true, MsgResult::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " with " + c.present.join(QLatin1Char(' ')).toStdString());
        VirtualEventHost h;
        TempWorkingDir d;
        for (const QString& name : c.present)
            d.write(name, other);
        frmKv5 window(h);
        ScriptRecorder& recorder = window.Recorder();
        h.queueSaveFile(d.file(QString::fromLatin1(c.chosen)));
        if (c.asked)
            h.queueAnswer(c.answer);
        recorder.askAndStart();
        EXPECT_EQ(h.messageBoxes().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(recorder.isRecording(), c.records);
        if (c.present.contains(QStringLiteral("walk.bin")))
            EXPECT_EQ(d.read(QStringLiteral("walk.bin")) == other, !c.records) << "the memory file";
        else
            EXPECT_EQ(QFileInfo::exists(d.file(QStringLiteral("walk.bin"))), c.records);
        EXPECT_EQ(QFileInfo::exists(d.file(QStringLiteral("walk.kv5"))),
                  c.records || c.present.contains(QStringLiteral("walk.kv5")));
        recorder.stop();
    }
}

class RefusedRecording : public RecordingSession {
protected:
    // Recording into `name` is refused with a message that says `reason`;
    // nothing is written, memory.bin stays as it was.
    void ExpectRefused(const QString& name, const QString& reason)
    {
        dir.write(QString::fromLatin1(kMemoryFile), MemoryWithAssignment(2, 1, 7));
        Form();
        RecordAt(100, name);
        bool recording = true;
        At(200, [&] { recording = form->Recorder().isRecording(); });
        CloseAt(300);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(Run(), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(recording);
        ASSERT_EQ(host.messageBoxes().size(), 1u);
        const QString& text = host.messageBoxes().front().text;
        EXPECT_TRUE(text.contains(reason)) << text.toStdString();
        EXPECT_NE(err.find(reason.toStdString()), std::string::npos) << err;
        EXPECT_FALSE(QFileInfo::exists(dir.file(name)));
        EXPECT_EQ(dir.read(QString::fromLatin1(kMemoryFile)), MemoryWithAssignment(2, 1, 7));
    }
};

TEST_F(RefusedRecording, IntoTheEmulatorsOwnMemoryFile)
{
    ExpectRefused(QStringLiteral("memory.kv5"),
                  dir.file(QStringLiteral("memory.bin")) + QStringLiteral(" je paměť emulátoru"));
}

// A running emulator or `kv5 run --memory` would save over it later.
TEST_F(RefusedRecording, IntoAMemoryFileAnotherProcessHolds)
{
    MemoryLock other = MemoryLock::acquire(dir.file(QStringLiteral("walk.bin")));
    ASSERT_TRUE(other.held());
    ExpectRefused(QStringLiteral("walk.kv5"), QStringLiteral("walk.bin používá process %1").arg(::getpid()));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("walk.bin"))));
}

// A folder the recording cannot write to: a message names the file, and
// nothing starts.
TEST_F(ScriptRecording, AFolderItCannotWriteToIsReported)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("locked")));
    Form();
    std::unique_ptr<ReadOnlyDirectory> locked;
    At(50, [&] { locked = std::make_unique<ReadOnlyDirectory>(dir.file(QStringLiteral("locked"))); });
    RecordAt(100, QStringLiteral("locked/walk.kv5"));
    bool recording = true;
    QString caption;
    At(200, [&] {
        locked.reset();
        recording = form->Recorder().isRecording();
        caption = form->windowTitle();
    });
    CloseAt(300);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(recording);
    EXPECT_EQ(caption, kTitle);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const QString& text = host.messageBoxes().front().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Nahrávání nelze začít: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("locked/walk.bin"))) << text.toStdString();
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("locked"))).isEmpty());
}

// A snapshot of an edit that cannot be written (the disk is full) ends the
// recording there: one message, and the script as it stood before the edit.
TEST_F(ScriptRecording, AnEditThatCannotBeKeptEndsTheRecording)
{
    Form();
    RecordAt(100, QStringLiteral("walk.kv5"));
    std::int64_t t = Keys("s1 l1 s3", 200); // B2, program 1
    bool recording = true;
    QString caption;
    At(t, [&] {
        const FileSizeLimit full(4000); // the script fits, a memory file does not
        form->OpenScheduleEditor();
        form->scheduleEditor()->document().setAssignment(2, 5, 9);
        recording = form->Recorder().isRecording();
        caption = form->windowTitle();
    });
    CloseAt(t + 100);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Run(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(recording);
    EXPECT_EQ(caption, kTitle);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_TRUE(host.messageBoxes().front().text.startsWith(QStringLiteral("Nahrávání skončilo: ")));
    EXPECT_NE(err.find("walk-1.bin"), std::string::npos) << err;
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("walk-1.bin"))));
    const QStringList lines = ScriptLines(QStringLiteral("walk.kv5"));
    EXPECT_TRUE(lines.filter(QStringLiteral("walk-1.bin")).isEmpty());
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^(press|hold) "))).size(), 3);
    EXPECT_TRUE(lines.contains(QStringLiteral("expect row 5 \"  Nastaveny program: 1\"")));
}

// The lost display ends the process through the exit hook, after the
// objects that Qt made once the hook was set are gone, the calendars that
// format a date among them: the script written there is whole all the same.
void RecordAndExit(const QString& folder)
{
    QDir::setCurrent(folder);
    VirtualEventHost host;
    frmKv5 form(host);
    SaveOnExit(form);
    host.queueSaveFile(QDir(folder).filePath(QStringLiteral("lost.kv5")));
    host.at(100, [&] { form.Recorder().askAndStart(); });
    const QPoint key = form.cmdT(1).mapTo(&form, form.cmdT(1).rect().center());
    host.at(200, [&] { QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, key); });
    host.at(240, [&] { QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, key); });
    host.at(400, [] { std::exit(1); });
    host.runUntilEnded([&] { form.Form_Load(); });
}

TEST(ScriptRecordingAtExit, TheExitHookWritesTheWholeScript)
{
    // A fresh process, where nothing was made before the hook: the child runs
    // this test again from its start and finds the folder in the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const kFolder = "KV5_TEST_EXIT_HOOK_DIR";
    std::optional<QTemporaryDir> made;
    QString folder = qEnvironmentVariable(kFolder);
    if (folder.isEmpty()) {
        made.emplace();
        folder = made->path();
        qputenv(kFolder, QFile::encodeName(folder));
    }
    // Under the sanitizers: what the font libraries hold when exit() ends the
    // process is never freed, and a leak report would end the child with abort.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    if (!sanitizer.isEmpty())
        qputenv("ASAN_OPTIONS", sanitizer + ":detect_leaks=0");
    EXPECT_EXIT(RecordAndExit(folder), ::testing::ExitedWithCode(1), "");
    if (!sanitizer.isEmpty())
        qputenv("ASAN_OPTIONS", sanitizer);
    qunsetenv(kFolder);
    QFile script(QDir(folder).filePath(QStringLiteral("lost.kv5")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(
        lines.at(0).startsWith(QStringLiteral("# Recorded in the KV5 emulator's window on 2000-01-03 at 12:00:00")))
        << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(4), QStringLiteral("clock 2000-01-03 12:00:00"));
    EXPECT_TRUE(lines.contains(QStringLiteral("hold 1 40ms")));
    EXPECT_TRUE(lines.contains(QStringLiteral("expect screen B1")));
}

} // namespace
} // namespace kv5::windowtest
