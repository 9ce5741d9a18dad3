// Where `kv5 run` finds the files that scripts name: beside the script, as
// its `memory load` of a recorded walk expects, whichever folder kv5 runs
// in; the lines of -e in the working directory. The examples pass from the
// project's root and write nothing outside their folder.

#include "frontend/tool/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

namespace kv5::tooltest {
namespace {

// Every file under `root`, by its path relative to it.
std::set<QString> FilesUnder(const QString& root)
{
    std::set<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

TEST(ScriptFiles, AreFoundBesideTheScriptAndWrittenThere)
{
    ToolDir dir;
    ASSERT_TRUE(QDir(dir.path(QString())).mkpath(QStringLiteral("walks/shots")));
    // A memory made by a first run, read by a second one from elsewhere.
    const ToolRun made =
        dir.kv5({QStringLiteral("run"), QStringLiteral("-e"), QStringLiteral("press 1"), QStringLiteral("-e"),
                 QStringLiteral("hold 1"), QStringLiteral("-e"), QStringLiteral("press 3 4"), QStringLiteral("-e"),
                 QStringLiteral("hold 2"), QStringLiteral("-e"), QStringLiteral("memory save walks/start.bin")});
    ASSERT_EQ(made.status, 0) << made.err;
    dir.write(QStringLiteral("walks/walk.kv5"), "memory load start.bin\n"
                                                "press 1\nhold 1\nexpect row 5 \"  Nastaveny program: 4\"\n"
                                                "snapshot shots/b2.png\n"
                                                "record start walk.gif\npress 3\nrecord stop\n"
                                                "memory save \"after walk.bin\"\n");
    const std::set<QString> before = FilesUnder(dir.path(QString()));
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("walks/walk.kv5")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::set<QString> written;
    for (const QString& f : FilesUnder(dir.path(QString())))
        if (!before.count(f))
            written.insert(f);
    // (The lock files of the memory files lie beside them too.)
    std::erase_if(written, [](const QString& f) { return f.endsWith(QLatin1String(".lock")); });
    EXPECT_EQ(written, (std::set<QString>{QStringLiteral("walks/shots/b2.png"), QStringLiteral("walks/walk.gif"),
                                          QStringLiteral("walks/after walk.bin")}));
    EXPECT_EQ(dir.read(QStringLiteral("walks/after walk.bin")).size(), 4976);
}

TEST(ScriptFiles, AMissingOneIsNamedWhereItWasLookedFor)
{
    ToolDir dir;
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("walks")));
    dir.write(QStringLiteral("walks/walk.kv5"), "press 1\nmemory load gone.bin\n");
    dir.write(QStringLiteral("gone.bin"), QByteArray(4976, '\0'));
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("walks/walk.kv5")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(Text(r.err).indexOf(QStringLiteral("walks/walk.kv5:2: walks/gone.bin: no such file")), -1) << r.err;
}

TEST(ScriptFiles, OfInlineLinesAreInTheWorkingDirectory)
{
    ToolDir dir;
    ASSERT_TRUE(QDir(dir.path(QString())).mkdir(QStringLiteral("walks")));
    dir.write(QStringLiteral("walks/walk.kv5"), "press 1\n");
    const ToolRun r = dir.kv5({QStringLiteral("run"), QStringLiteral("-e"), QStringLiteral("snapshot a1.png"),
                               QStringLiteral("walks/walk.kv5")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists(QStringLiteral("a1.png")));
    EXPECT_FALSE(dir.exists(QStringLiteral("walks/a1.png")));
}

TEST(Examples, PassFromTheProjectRootAndWriteOnlyBesideThemselves)
{
    const QString source = QStringLiteral(KV5_SOURCE_DIR "/examples");
    // In this process, and each script in a process of its own.
    for (const QStringList& options : {QStringList{}, QStringList{QStringLiteral("-j"), QStringLiteral("3")}}) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        ToolDir dir;
        const QString copy = dir.path(QStringLiteral("examples"));
        ASSERT_TRUE(QDir().mkpath(copy));
        QStringList arguments = QStringList{QStringLiteral("run")} + options;
        for (const QFileInfo& f : QDir(source).entryInfoList(QDir::Files, QDir::Name)) {
            ASSERT_TRUE(QFile::copy(f.filePath(), copy + QLatin1Char('/') + f.fileName()));
            if (f.suffix() == QLatin1String("kv5"))
                arguments << QStringLiteral("examples/") + f.fileName();
        }
        ASSERT_GE(arguments.size(), options.size() + 3);
        const ToolRun r = dir.kv5(arguments);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(QDir(dir.path(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("examples")});
    }
}

} // namespace
} // namespace kv5::tooltest
