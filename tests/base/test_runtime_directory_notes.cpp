// Qt's notes about the XDG runtime folder are dropped, and nothing else: the
// texts Qt writes, the chain to the handler below, and Qt's own warning.
#include "base/RuntimeDirectoryNotes.h"
#include "support/ScopedEnv.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kv5 {
namespace {

// The messages that reach the handler installed below the filters.
std::vector<QString> g_seen;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text) { g_seen.push_back(text); }

// Installs the capturing handler for the test's lifetime.
class RuntimeDirectoryFilter : public ::testing::Test {
protected:
    RuntimeDirectoryFilter() : m_previous(qInstallMessageHandler(Capture)) { g_seen.clear(); }
    ~RuntimeDirectoryFilter() override { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

TEST(RuntimeDirectoryNotes, QtsRuntimeFolderWarningsAndNothingElse)
{
    struct Case {
        QtMsgType type;
        const char* text;
        bool dropped;
    };
    const std::vector<Case> cases{
        // What Qt 6 writes about the folder.
        {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        {QtWarningMsg, "QStandardPaths: error creating runtime directory '/tmp/runtime-root'", true},
        {QtWarningMsg, "QStandardPaths: error obtaining permissions of runtime directory '/run/user/0'", true},
        {QtWarningMsg, "QStandardPaths: runtime directory '/run/user/0' is not a directory, but a file", true},
        {QtWarningMsg, "QStandardPaths: runtime directory '/run/user/1000' is not owned by UID 0, but UID 1000", true},
        {QtWarningMsg, "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of 0700",
         true},
        {QtWarningMsg, "QStandardPaths: XDG_RUNTIME_DIR points to non-existing path '/run/user/0'", true},
        // Other warnings of QStandardPaths, other kinds, our own messages.
        {QtWarningMsg, "QStandardPaths: wrong permissions on /home/u/.config", false},
        {QtCriticalMsg, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", false},
        {QtDebugMsg, "QStandardPaths: runtime directory '/tmp/runtime-root'", false},
        {QtWarningMsg, "Kv5_emulator: XDG_RUNTIME_DIR not set", false},
        {QtWarningMsg, "qt.qpa.xcb: could not connect to display", false},
        {QtWarningMsg, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuntimeDirectoryNoteFilter::isRuntimeDirectoryNote(c.type, QString::fromUtf8(c.text)), c.dropped)
            << c.text;
}

TEST_F(RuntimeDirectoryFilter, DropsTheNotesAndPassesEverythingElseOnWhileItLives)
{
    {
        const RuntimeDirectoryNoteFilter filter;
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'");
        qWarning("a warning of our own");
        {
            const RuntimeDirectoryNoteFilter inner;
            qWarning("QStandardPaths: wrong permissions on runtime directory /x, 0755 instead of 0700");
            qCritical("a critical message");
        }
        qWarning("QStandardPaths: error creating runtime directory '/tmp/runtime-x'");
        qWarning("after the inner one");
    }
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-y'");
    EXPECT_EQ(g_seen, (std::vector<QString>{QStringLiteral("a warning of our own"),
                                            QStringLiteral("a critical message"), QStringLiteral("after the inner one"),
                                            QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to "
                                                           "'/tmp/runtime-y'")}))
        << "the last note came after the filters were gone";
}

// Qt's own warning, as this Qt writes it, where XDG_RUNTIME_DIR is not set:
// seen without the filter, dropped with it. Qt's fallback folder goes into a
// temporary folder of the test's own.
TEST_F(RuntimeDirectoryFilter, QtsWarningWithoutXdgRuntimeDirIsDropped)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const ScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedEnv tmpDir("TMPDIR", tmp.path().toLocal8Bit());
    QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    ASSERT_EQ(g_seen.size(), 1u) << "Qt says nothing here: the filter has nothing to do";
    EXPECT_TRUE(RuntimeDirectoryNoteFilter::isRuntimeDirectoryNote(QtWarningMsg, g_seen.front()))
        << g_seen.front().toStdString();
    g_seen.clear();
    {
        const RuntimeDirectoryNoteFilter filter;
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    EXPECT_TRUE(g_seen.empty()) << g_seen.front().toStdString();
}

} // namespace
} // namespace kv5
