// Nothing of the program memory is lost: every change is saved within a
// second, a failed save at a close offers a way out, a close by a signal
// writes a rescue file, one emulator per memory file, and a signal before
// the window exists still saves.
#include "frontend/window/WindowSession.h"
#include "os/EarlySignals.h"
#include "storage/MemoryLock.h"
#include "storage/MemorySaver.h"
#include "support/FileSizeLimit.h"
#include "support/ReadOnlyDirectory.h"
#include "support/ScopedEnv.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace kv5::windowtest {
namespace {

const QString kMemory = QString::fromLatin1(kMemoryFile);

// A window session whose rescue files' second place is a directory of its own.
class Keeping : public WindowSession {
protected:
    // The files whose names start with `prefix` in `directory`.
    static QStringList Files(const QString& directory, const QString& prefix)
    {
        return QDir(directory).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    }
    int RunCapturingStderr(std::string& err)
    {
        ::testing::internal::CaptureStderr();
        const int status = Run();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    QTemporaryDir state;
    // The rescue files' second place.
    const ScopedEnv m_stateHome{"XDG_STATE_HOME", state.path().toLocal8Bit()};
    QTemporaryDir elsewhere;
};

// --- Saved within a second --------------------------------------------------

using Saved = Keeping;

// A change on B2 is in memory.bin within a second, without a close; a burst
// of changes is one save; while nothing changes no timer runs.
TEST_F(Saved, EveryChangeWithinASecondAndABurstOnce)
{
    dir.write(kMemory, MemoryWithAssignment(1, 1, 5));
    Form();
    const std::int64_t b2 = Keys("s1 l1", 100); // B2: nothing changed yet
    bool pendingWhileUnchanged = true;
    At(b2 + 1500, [&] { pendingWhileUnchanged = form->Saver().pending(); });
    const std::int64_t burstStart = b2 + 1600;
    const std::int64_t burstEnd = Keys("s3 s3 s3 s3 s3 s3 s3", burstStart); // program 12
    QByteArray duringBurst, aSecondLater;
    int saves = -1;
    At(burstEnd, [&] { duringBurst = dir.read(kMemory); });
    // The first release is seen by the pass after it, 1 ms later.
    At(burstStart + kShortMs + 1 + 1000 + 1, [&] {
        aSecondLater = dir.read(kMemory);
        saves = form->Saver().saveCount();
    });
    host.endAt(burstEnd + 2000, 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(pendingWhileUnchanged);
    EXPECT_LT(burstEnd - burstStart, 1000);
    EXPECT_EQ(duringBurst, MemoryWithAssignment(1, 1, 5)) << "not saved on every press";
    EXPECT_EQ(aSecondLater, MemoryWithAssignment(1, 1, 12))
        << "saved a second after the first change, with every change since";
    EXPECT_EQ(saves, 1);
}

// A confirmed reset that clears the memory is saved the same way.
TEST_F(Saved, AConfirmedResetWithinASecond)
{
    dir.write(kMemory, MemoryWithAssignment(2, 3, 5));
    Form();
    host.queueAnswer(MsgResult::Yes);
    const std::int64_t t = Press(form->cmdReset(), 100, kShortMs);
    QByteArray saved;
    At(t + 1000, [&] { saved = dir.read(kMemory); });
    host.endAt(t + 1010, 0);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(saved, QByteArray(static_cast<int>(kMemoryFileSize), '\0'));
}

// A failing save of the session is shown once in the caption and on stderr,
// never in a box, and tried again until it works.
TEST_F(Saved, AFailureIsShownInTheCaptionOnceAndTriedAgain)
{
    Form();
    At(50, [this] { ASSERT_TRUE(QDir(dir.path()).mkpath(kMemory + QStringLiteral("/inside"))); });
    std::int64_t t = Keys("s1 l1 s3", 100);
    QString captionFailing, captionAfter;
    At(t + 4000, [&] {
        captionFailing = form->windowTitle();
        QDir(dir.file(kMemory)).removeRecursively();
    });
    At(t + 5100, [&] { captionAfter = form->windowTitle(); });
    host.endAt(t + 5200, 0);
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 0);
    EXPECT_TRUE(host.messageBoxes().empty());
    EXPECT_EQ(captionFailing, frmKv5::SaveFailureTitle());
    EXPECT_EQ(captionAfter, QStringLiteral("Řídící jednotka KV5"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "reported once: " << err;
    EXPECT_NE(err.find(dir.file(kMemory).toStdString()), std::string::npos) << err;
    EXPECT_EQ(dir.read(kMemory), MemoryWithAssignment(1, 1, 1));
}

// --- A failed save at a close --------------------------------------------------

// What makes every save of memory.bin fail, made to happen during the
// session and undone at will.
enum class Fault { ReadOnlyDirectory, FullDisk, MemoryBinIsDirectory, WorkingDirectoryDeleted };
// How the close goes: the user's three choices, or a signal.
enum class Answer { TryAgain, SaveElsewhere, CloseWithoutSaving, Signal };

struct FaultCase {
    Fault fault;
    Answer answer;
};

const char* Name(Fault f)
{
    switch (f) {
    case Fault::ReadOnlyDirectory: return "ReadOnlyDirectory";
    case Fault::FullDisk: return "FullDisk";
    case Fault::MemoryBinIsDirectory: return "MemoryBinIsDirectory";
    case Fault::WorkingDirectoryDeleted: return "WorkingDirectoryDeleted";
    }
    return "";
}

const char* Name(Answer a)
{
    switch (a) {
    case Answer::TryAgain: return "TryAgain";
    case Answer::SaveElsewhere: return "SaveElsewhere";
    case Answer::CloseWithoutSaving: return "CloseWithoutSaving";
    case Answer::Signal: return "Signal";
    }
    return "";
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << Name(c.fault) << '_' << Name(c.answer); }

class FailedClose : public Keeping, public ::testing::WithParamInterface<FaultCase> {
protected:
    void Arm()
    {
        switch (GetParam().fault) {
        case Fault::ReadOnlyDirectory: readOnly.emplace(dir.path()); break;
        case Fault::FullDisk: limit.emplace(1000); break;
        case Fault::MemoryBinIsDirectory:
            ASSERT_TRUE(QFile::remove(dir.file(kMemory)));
            ASSERT_TRUE(QDir(dir.path()).mkpath(kMemory + QStringLiteral("/inside")));
            break;
        case Fault::WorkingDirectoryDeleted:
            // With everything in it, the lock file too.
            ASSERT_TRUE(QDir(dir.path()).removeRecursively());
            break;
        }
    }
    void Disarm()
    {
        readOnly.reset();
        limit.reset();
        if (GetParam().fault == Fault::MemoryBinIsDirectory)
            QDir(dir.file(kMemory)).removeRecursively();
    }
    // What memory.bin is after a close that saved nothing.
    std::optional<QByteArray> Untouched() const
    {
        switch (GetParam().fault) {
        case Fault::ReadOnlyDirectory:
        case Fault::FullDisk: return MemoryWithAssignment(1, 1, 5);
        default: return std::nullopt;
        }
    }

    std::optional<ReadOnlyDirectory> readOnly;
    std::optional<FileSizeLimit> limit;
};

TEST_P(FailedClose, LosesNothing)
{
    const FaultCase c = GetParam();
    dir.write(kMemory, MemoryWithAssignment(1, 1, 5));
    Form();
    At(50, [this] { Arm(); });
    const std::int64_t t = Keys("s1 l1 s3", 100); // program 6 for room 1, Monday
    const QByteArray changed = MemoryWithAssignment(1, 1, 6);
    const QString other = elsewhere.filePath(QStringLiteral("jinde.bin"));
    QString caption;
    At(t + 2000, [&] { caption = form->windowTitle(); });
    switch (c.answer) {
    case Answer::TryAgain:
        host.queueChoice([this] {
            Disarm();
            return frmKv5::TryAgain;
        });
        break;
    case Answer::SaveElsewhere:
        host.queueChoice([this] {
            limit.reset(); // the other place has room
            return frmKv5::SaveElsewhere;
        });
        host.queueSaveFile(other);
        break;
    case Answer::CloseWithoutSaving: host.queueChoice(frmKv5::CloseWithoutSaving); break;
    case Answer::Signal: break;
    }
    if (c.answer == Answer::Signal)
        At(t + 2100, [] { ::raise(SIGTERM); });
    else
        CloseAt(t + 2100);
    std::string err;
    const int status = RunCapturingStderr(err);
    Disarm();
    EXPECT_EQ(caption, frmKv5::SaveFailureTitle());

    if (c.answer == Answer::Signal) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(host.messageBoxes().empty()) << "nobody is asked after a signal";
        const bool beside = c.fault == Fault::MemoryBinIsDirectory;
        const QString place = beside ? dir.path() : state.filePath(QStringLiteral("Kv5_emulator"));
        const QStringList rescued = Files(place, kMemory + QStringLiteral(".rescue-"));
        ASSERT_EQ(rescued.size(), 1) << err;
        const QString rescue = QDir(place).filePath(rescued.front());
        QFile file(rescue);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), changed);
        EXPECT_NE(err.find("saved to " + rescue.toStdString()), std::string::npos) << err;
        return;
    }
    ASSERT_EQ(host.messageBoxes().size(), 1u) << err;
    const auto& box = host.messageBoxes().front();
    EXPECT_EQ(box.choices, frmKv5::SaveFailureChoices());
    EXPECT_EQ(box.icon, MsgIcon::Critical);
    EXPECT_EQ(box.caption, QStringLiteral("KV5 Emulátor"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("memory.bin"))) << box.text.toStdString();
    switch (c.answer) {
    case Answer::TryAgain:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dir.read(kMemory), changed);
        break;
    case Answer::SaveElsewhere: {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(host.fileDialogCount(), 1);
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), changed);
        break;
    }
    case Answer::CloseWithoutSaving:
        EXPECT_EQ(status, 1);
        if (const auto old = Untouched()) {
            EXPECT_EQ(dir.read(kMemory), *old);
        }
        break;
    case Answer::Signal: break;
    }
}

std::vector<FaultCase> FaultCases()
{
    std::vector<FaultCase> cases;
    for (Fault f :
         {Fault::ReadOnlyDirectory, Fault::FullDisk, Fault::MemoryBinIsDirectory, Fault::WorkingDirectoryDeleted})
        for (Answer a : {Answer::TryAgain, Answer::SaveElsewhere, Answer::CloseWithoutSaving, Answer::Signal}) {
            // A deleted directory cannot come back under the process, and a
            // file-size limit holds for the rescue's places too.
            if ((f == Fault::WorkingDirectoryDeleted && a == Answer::TryAgain)
                || (f == Fault::FullDisk && a == Answer::Signal))
                continue;
            cases.push_back({f, a});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Window, FailedClose, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(Name(info.param.fault)) + "_" + Name(info.param.answer);
                         });

// A signal while the question is open writes the rescue file and ends with 1.
TEST_F(Keeping, ASignalDuringTheQuestionRescues)
{
    Form();
    At(50, [this] { ASSERT_TRUE(QDir(dir.path()).mkpath(kMemory + QStringLiteral("/inside"))); });
    host.queueChoice([this] {
        ::raise(SIGTERM);
        for (int i = 0; i < 10 && !host.ended(); ++i)
            QCoreApplication::processEvents();
        return frmKv5::CloseWithoutSaving;
    });
    CloseAt(200);
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    EXPECT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(Files(dir.path(), kMemory + QStringLiteral(".rescue-")).size(), 1) << err;
}

// --- One emulator per memory file ---------------------------------------------

using Lock = Keeping;

// A second emulator on a held file names the holder and ends with 1 before it
// reads or writes anything; the holder's lock stays.
TEST_F(Lock, ALiveLockEndsTheSecondWithoutWriting)
{
    dir.write(kMemory, MemoryWithAssignment(1, 1, 5));
    MemoryLock first = MemoryLock::acquire(kMemory);
    ASSERT_TRUE(first.held());
    Form();
    CloseAt(500);
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    const QString text = host.messageBoxes().front().text;
    EXPECT_TRUE(text.contains(QStringLiteral("proces %1").arg(::getpid()))) << text.toStdString();
    EXPECT_TRUE(text.contains(dir.file(kMemory))) << text.toStdString();
    // In plain words, once: no run-time error number, and what to do.
    EXPECT_EQ(text, QStringLiteral("Paměť programů %1 používá proces %2 (kv5_window_tests).\n\n"
                                   "Počkejte, až skončí, nebo spusťte tento emulátor s volbou --memory JINÝ-SOUBOR.")
                        .arg(dir.file(kMemory))
                        .arg(::getpid()));
    EXPECT_EQ(err, "Kv5_emulator: " + QString(text).replace(QStringLiteral("\n\n"), QStringLiteral(" ")).toStdString()
                       + "\n");
    EXPECT_EQ(dir.read(kMemory), MemoryWithAssignment(1, 1, 5));
    EXPECT_TRUE(QFileInfo::exists(dir.file(MemoryLock::lockFileName(kMemory))));
    EXPECT_TRUE(Row(2).trimmed().isEmpty()) << "the firmware never ran";
}

// The message about the held file stays while the user reads it: the panel's
// timer ticks meanwhile and has nothing to show yet, which is no error.
TEST_F(Lock, TheMessageStaysWhileThePanelTimerTicks)
{
    MemoryLock first = MemoryLock::acquire(kMemory);
    ASSERT_TRUE(first.held());
    Form();
    bool endedWhileOpen = true;
    host.setAnswerer([&](const VirtualEventHost::MessageBoxCall&) {
        host.runFor(500);
        endedWhileOpen = host.ended();
        return MsgResult::OK;
    });
    std::string err;
    EXPECT_EQ(RunCapturingStderr(err), 1);
    EXPECT_FALSE(endedWhileOpen);
    EXPECT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "the lock's message alone: " << err;
    EXPECT_NE(err.find("používá proces"), std::string::npos) << err;
}

// What the message says of each holder: the file, the process, how to go on.
TEST(HeldMemory, TheMessageNamesTheFileTheHolderAndWhatToDo)
{
    struct Case {
        LockHolder holder;
        const char* text;
    };
    const std::vector<Case> cases{
        {{6304, QStringLiteral("Kv5_emulator")},
         "Paměť programů /home/u/memory.bin používá proces 6304 (Kv5_emulator).\n\n"
         "Nejdřív zavřete ten emulátor, nebo spusťte tento s volbou --memory JINÝ-SOUBOR."},
        {{812, QStringLiteral("kv5")},
         "Paměť programů /home/u/memory.bin používá proces 812 (kv5).\n\n"
         "Počkejte, až skončí, nebo spusťte tento emulátor s volbou --memory JINÝ-SOUBOR."},
        {{0, QString()},
         "Paměť programů /home/u/memory.bin používá jiný proces.\n\n"
         "Počkejte, až skončí, nebo spusťte tento emulátor s volbou --memory JINÝ-SOUBOR."},
        {{77, QString()},
         "Paměť programů /home/u/memory.bin používá proces 77.\n\n"
         "Počkejte, až skončí, nebo spusťte tento emulátor s volbou --memory JINÝ-SOUBOR."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frmKv5::HeldMemoryText(QStringLiteral("/home/u/memory.bin"), c.holder).toStdString(), c.text);
}

// A lock file left by a process that is gone is taken over, and the lock file
// goes with the close.
TEST_F(Lock, AStaleLockIsTakenOver)
{
    dir.write(MemoryLock::lockFileName(kMemory), "999999999\nKv5_emulator\n");
    Form();
    const std::int64_t t = Keys("s1 l1 s3", 100);
    std::optional<LockHolder> holder;
    At(t, [&] { holder = MemoryLock::holder(kMemory); });
    CloseAt(t + 100);
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, ::getpid());
    EXPECT_EQ(dir.read(kMemory), MemoryWithAssignment(1, 1, 1));
    EXPECT_EQ(dir.entries(), QStringList{kMemory});
}

// --- A signal before the window exists -----------------------------------------

using EarlySignal = Keeping;

// SIGTERM held back from the start is delivered once the window exists and
// closes it at the first pump: memory.bin is saved, status 0.
TEST_F(EarlySignal, IsDeliveredOnceTheWindowExistsAndSaves)
{
    dir.write(kMemory, QByteArray(8, '\x07')); // a short file: only a save lengthens it
    HoldShutdownSignals();
    ::raise(SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGTERM));
    Form();
    ReleaseShutdownSignals();
    EXPECT_EQ(Run(), 0);
    QByteArray expected(8, '\x07');
    expected.append(static_cast<int>(kMemoryFileSize) - 8, '\0');
    EXPECT_EQ(dir.read(kMemory), expected);
    EXPECT_LE(host.nowMs(), 10) << "closed at the first pumps";
}

} // namespace
} // namespace kv5::windowtest
