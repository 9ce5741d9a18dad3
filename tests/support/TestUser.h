#pragma once
// A second user for the tests of links and locks that belong to someone
// else: "kv5-test-other", made with useradd when it is missing (as root; CI
// runs as root). Left in place afterwards, as suites run side by side.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv5 {

struct TestUser {
    uid_t uid;
    gid_t gid;
};

// The user, or nothing with `why` saying what is missing.
inline std::optional<TestUser> OtherUser(std::string& why)
{
    constexpr const char* kName = "kv5-test-other";
    if (::geteuid() != 0) {
        why = "needs root, to own files as another user";
        return std::nullopt;
    }
    if (!::getpwnam(kName)) {
        QProcess add;
        add.start(QStringLiteral("useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kName)});
        add.waitForFinished(30000);
    }
    const passwd* user = ::getpwnam(kName);
    if (!user) {
        why = "useradd could not make the user kv5-test-other";
        return std::nullopt;
    }
    return TestUser{user->pw_uid, user->pw_gid};
}

// A copy of `program` that the other user can run: the build tree may lie
// under a folder that only its owner may enter (a clone in `mktemp -d`).
// The copy lives in a folder of its own in the temporary folder, and goes
// with this object.
class ReachableProgram {
public:
    explicit ReachableProgram(const QString& program)
    {
        const QString copy = m_dir.filePath(QStringLiteral("program"));
        if (m_dir.isValid() && ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0
            && QFile::copy(program, copy) && ::chmod(QFile::encodeName(copy).constData(), 0755) == 0)
            m_path = copy;
    }
    // Empty when the copy could not be made.
    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace kv5
