// The emulator itself under a real X server (Xvfb) that goes away: Qt ends
// the process with status 1, and the memory in the process is saved first.
#include "support/TempWorkingDir.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

// A display server on a free display number, ended by the test.
class Xvfb {
public:
    explicit Xvfb(const QString& program) { Start(program); }
    ~Xvfb() { End(); }
    QString display() const { return m_display; }
    QString messages() const { return m_messages; }
    void End()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void Start(const QString& program)
    {
        // -displayfd 1: it picks a free display and writes its number to stdout.
        m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1024x768x24")});
        // A loaded machine may take over a second to start it: wait until the
        // deadline or its end, not only one quiet stretch.
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        if (out.contains('\n')) {
            m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
            return;
        }
        End();
        m_messages = QString::fromLocal8Bit(m_process.readAllStandardError());
    }

    QProcess m_process;
    QString m_display;
    QString m_messages;
};

// A memory.bin of 100 bytes: the emulator loads it into the start of the
// memory, and only a save makes the file 4976 bytes long.
QByteArray ShortMemory()
{
    QByteArray bytes(100, '\0');
    for (int i = 0; i < bytes.size(); i += 4)
        bytes[i] = static_cast<char>(1 + i % 99); // programs 1..99 in the first assignments
    return bytes;
}

TEST(LostDisplay, EndingTheXServerSavesTheMemory)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; ./test.sh installs it)";
    TempWorkingDir dir;
    dir.write(QStringLiteral("memory.bin"), ShortMemory());
    Xvfb server(xvfb);
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not report its display: " << server.messages().toStdString();

    QProcess emulator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.file(QStringLiteral("state")));
    // Under the sanitizers: the display libraries (D-Bus, fontconfig) keep
    // memory they never free when Qt ends the process with exit(); that is
    // not this test's business, and a leak report would end it with abort.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    emulator.setProcessEnvironment(env);
    emulator.setWorkingDirectory(dir.path());
    emulator.start(QStringLiteral(KV5_EMULATOR), {});
    ASSERT_TRUE(emulator.waitForStarted(10000));

    // The lock is taken once the display is open; the window shows right after.
    const QString lock = dir.file(QStringLiteral("memory.bin.lock"));
    const QDeadlineTimer deadline(20000);
    while (!QFileInfo::exists(lock) && !deadline.hasExpired() && emulator.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(lock)) << emulator.readAllStandardError().toStdString();
    QThread::msleep(500);

    server.End();
    ASSERT_TRUE(emulator.waitForFinished(10000)) << "the emulator did not end with its display";
    const std::string err = emulator.readAllStandardError().toStdString();
    EXPECT_EQ(emulator.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(emulator.exitCode(), 1) << err;
    QByteArray expected = ShortMemory();
    expected.append(4976 - expected.size(), '\0');
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin")), expected) << err;
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("memory.bin")})
        << "no lock, temporary or rescue file is left: " << err;
}

} // namespace
} // namespace kv5
