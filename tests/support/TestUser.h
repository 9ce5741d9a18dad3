#pragma once
// A second user for the tests of links and locks that belong to someone
// else: "kv5-test-other", made with useradd when it is missing (as root; CI
// runs as root). Left in place afterwards, as suites run side by side.

#include <QProcess>
#include <QString>

#include <optional>
#include <string>

#include <pwd.h>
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

} // namespace kv5
