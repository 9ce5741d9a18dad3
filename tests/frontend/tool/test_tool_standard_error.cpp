// kv5 prints on standard error its own messages and nothing else, also where
// Qt has something to say about the XDG runtime folder (a root shell, cron,
// su without -l).

#include "frontend/tool/ToolProcess.h"
#include "support/RuntimeDirEnvironments.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kv5::tooltest {
namespace {

TEST(StandardError, HoldsOnlyKv5sOwnMessagesWithoutAUsableRuntimeDir)
{
    struct Run {
        QStringList arguments;
        int status;
        const char* err; // the whole of standard error
    };
    const std::vector<Run> runs{
        {{QStringLiteral("--version")}, 0, ""},
        {{QStringLiteral("--help")}, 0, ""},
        {{QStringLiteral("run"), QStringLiteral("--quiet"), QStringLiteral("-e"), QStringLiteral("press 1"),
          QStringLiteral("-e"), QStringLiteral("expect screen B1")},
         0,
         ""},
        {{QStringLiteral("memory"), QStringLiteral("show"), QStringLiteral("m.bin")}, 0, ""},
        {{QStringLiteral("memory"), QStringLiteral("check"), QStringLiteral("missing.bin")},
         2,
         "kv5 memory check: missing.bin: no such file\n"},
    };
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    for (const auto& [environment, env] : WithoutUsableRuntimeDir(scratch.path())) {
        for (const Run& r : runs) {
            ToolDir dir;
            dir.write(QStringLiteral("m.bin"), QByteArray(4976, '\0'));
            const ToolRun result = dir.kv5(r.arguments, env);
            const std::string what = environment + std::string(": kv5 ") + r.arguments.join(' ').toStdString();
            EXPECT_EQ(result.status, r.status) << what << "\n" << result.err;
            EXPECT_EQ(result.err, r.err) << what;
        }
    }
}

} // namespace
} // namespace kv5::tooltest
