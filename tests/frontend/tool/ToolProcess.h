#pragma once
// Runs the kv5 program in a directory of its own and collects what it did.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kv5::tooltest {

// The arguments of a kv5 command line.
inline QStringList Args(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ToolDir {
public:
    ToolDir() { EXPECT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& name) const { return QFile::exists(path(name)); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // kv5 with `arguments`, run in this directory.
    ToolRun kv5(const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        return kv5(arguments, env);
    }
    // The same in the environment `env`; a long run may be given more than
    // the minute that kv5 has to end in.
    ToolRun kv5(const QStringList& arguments, const QProcessEnvironment& env, int timeoutMs = 60000) const
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KV5_TOOL), arguments);
        return finish(p, timeoutMs);
    }
    // The same in two halves, for a test that acts while kv5 runs; `extra`
    // is added to the environment, `program` runs in kv5's place (a copy).
    void start(QProcess& p, const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment(),
               const QString& program = QStringLiteral(KV5_TOOL)) const
    {
        p.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(extra);
        p.setProcessEnvironment(env);
        p.start(program, arguments);
    }
    static ToolRun finish(QProcess& p, int timeoutMs = 60000)
    {
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "kv5 did not end";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

private:
    QTemporaryDir m_dir;
};

// What a writer puts into the FIFO at `path`, up to its close; waits at
// most a minute for the writer to come (empty when none came).
inline QByteArray ReadFifo(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path.toStdString();
    QByteArray bytes;
    bool connected = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) {
            ADD_FAILURE() << "nothing was written into " << path.toStdString();
            break;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            connected = true;
            bytes.append(chunk, n);
        } else if (n == 0 && (connected || (p.revents & POLLHUP))) {
            break; // the writer closed its end
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace kv5::tooltest
