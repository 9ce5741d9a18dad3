// Every writer of a memory file cleans up after the ones that were killed in
// the middle of a save: each writer is killed by the kernel inside its save
// (a file-size limit of 100 bytes, SIGXFSZ at its default), which leaves its
// temporary file beside the file it writes (beside a link's target when it
// writes through a link); the next run of the same writer removes it.

#include "document/MemoryDocument.h"
#include "memory/MemoryFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace kv5 {
namespace {

enum class Writer { Import, RunMemory, ScriptSave, Emulator };

struct KilledCase {
    const char* name;
    Writer writer;
    bool throughLink;
};

void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

class KilledSave : public ::testing::TestWithParam<KilledCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("w")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("data")));
        Save(target(), ProgramMemory{});
        if (GetParam().throughLink) {
            ASSERT_TRUE(
                QFile::link(QStringLiteral("../data/real.bin"), m_dir.filePath(QStringLiteral("w/memory.bin"))));
        }
        ProgramMemory imported;
        imported.lAssignment(1, 1) = 5;
        QFile json(m_dir.filePath(QStringLiteral("w.json")));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(memdoc::ToJson(imported));
    }

    QString name() const
    {
        return GetParam().throughLink ? QStringLiteral("w/memory.bin") : QStringLiteral("data/real.bin");
    }
    QString target() const { return m_dir.filePath(QStringLiteral("data/real.bin")); }
    // The temporary files beside the target and beside the name.
    QStringList temps() const
    {
        QStringList out;
        for (const QString& folder : {QStringLiteral("data"), QStringLiteral("w")})
            for (const QString& file : QDir(m_dir.filePath(folder)).entryList({QStringLiteral("*.tmp")}, QDir::Files))
                out << folder + QLatin1Char('/') + file;
        return out;
    }

    // Runs the writer; with `killed`, under a file-size limit that ends it
    // in the write of its temporary file. Returns how the process ended.
    QProcess::ExitStatus run(bool killed)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        p.setProcessEnvironment(env);
        if (killed)
            p.setChildProcessModifier([] {
                const rlimit size{100, 100};
                const rlimit core{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &size);
                ::setrlimit(RLIMIT_CORE, &core);
                ::signal(SIGXFSZ, SIG_DFL);
            });
        const QString file = name();
        switch (GetParam().writer) {
        case Writer::Import:
            p.start(QStringLiteral(KV5_TOOL), {QStringLiteral("memory"), QStringLiteral("import"),
                                               QStringLiteral("w.json"), QStringLiteral("-o"), file});
            break;
        case Writer::RunMemory:
            p.start(QStringLiteral(KV5_TOOL), {QStringLiteral("run"), QStringLiteral("--memory"), file,
                                               QStringLiteral("-e"), QStringLiteral("press 1")});
            break;
        case Writer::ScriptSave:
            p.start(QStringLiteral(KV5_TOOL),
                    {QStringLiteral("run"), QStringLiteral("-e"), QStringLiteral("memory save ") + file});
            break;
        case Writer::Emulator: {
            p.start(QStringLiteral(KV5_EMULATOR), {QStringLiteral("--memory"), file});
            // Once its lock file names it, it is running (a killed one's
            // lock file may still be there); SIGTERM closes it with a save.
            const QString lock = target() + QStringLiteral(".lock");
            const auto holds = [&] {
                QFile f(lock);
                return f.open(QIODevice::ReadOnly) && f.readLine().trimmed().toLongLong() == p.processId();
            };
            for (int i = 0; i < 1200 && !holds() && p.state() != QProcess::NotRunning; ++i)
                QThread::msleep(50);
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            break;
        }
        }
        EXPECT_TRUE(p.waitForFinished(60000));
        if (!killed) {
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
        return p.exitStatus();
    }

    QTemporaryDir m_dir;
};

TEST_P(KilledSave, LeavesATemporaryFileThatTheNextRunRemoves)
{
    EXPECT_EQ(run(true), QProcess::CrashExit) << "the kernel ends it inside its save";
    const QStringList left = temps();
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(left.front().startsWith(QStringLiteral("data/real.bin.")))
        << "beside the target: " << left.front().toStdString();
    EXPECT_EQ(run(false), QProcess::NormalExit);
    EXPECT_EQ(temps(), QStringList()) << "the next writer removed it";
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledSave,
                         ::testing::Values(KilledCase{"Import", Writer::Import, false},
                                           KilledCase{"ImportThroughALink", Writer::Import, true},
                                           KilledCase{"RunMemory", Writer::RunMemory, false},
                                           KilledCase{"RunMemoryThroughALink", Writer::RunMemory, true},
                                           KilledCase{"ScriptSave", Writer::ScriptSave, false},
                                           KilledCase{"ScriptSaveThroughALink", Writer::ScriptSave, true},
                                           KilledCase{"Emulator", Writer::Emulator, false},
                                           KilledCase{"EmulatorThroughALink", Writer::Emulator, true}),
                         [](const ::testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kv5
