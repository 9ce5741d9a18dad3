#pragma once
// Environments in which Qt has something to say about the XDG runtime folder
// (root shells, cron, su without -l): for checks that our programs print only
// their own messages all the same.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kv5 {

// The process's environment with XDG_RUNTIME_DIR unset, naming a folder that
// others may read, and naming one that does not exist. Qt's fallback folder
// (in TMPDIR) and those folders go under `scratch`.
inline std::vector<std::pair<const char*, QProcessEnvironment>> WithoutUsableRuntimeDir(const QString& scratch)
{
    const QString tmp = scratch + QStringLiteral("/tmp");
    const QString open = scratch + QStringLiteral("/runtime-0755");
    EXPECT_TRUE(QDir().mkpath(tmp));
    EXPECT_TRUE(QDir().mkpath(open));
    EXPECT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("TMPDIR"), tmp);
    std::vector<std::pair<const char*, QProcessEnvironment>> cases;
    QProcessEnvironment unset = base;
    unset.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    cases.emplace_back("XDG_RUNTIME_DIR unset", unset);
    QProcessEnvironment wide = base;
    wide.insert(QStringLiteral("XDG_RUNTIME_DIR"), open);
    cases.emplace_back("XDG_RUNTIME_DIR mode 0755", wide);
    QProcessEnvironment missing = base;
    missing.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch + QStringLiteral("/no-such-folder"));
    cases.emplace_back("XDG_RUNTIME_DIR missing", missing);
    return cases;
}

} // namespace kv5
