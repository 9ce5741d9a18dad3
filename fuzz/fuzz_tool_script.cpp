// Any bytes as a script of kv5 run: the parser answers with script errors
// (one on line 0 for a script refused whole, as UTF-16 or too long) or
// commands, and commands run to a pass, a failed expectation or a file
// error, never a crash (ASan and UBSan watch). Every file a script names is
// redirected to one of three files in a temporary directory, and a
// script that would run the unit longer than a minute is only parsed.

#include "script/RunStatus.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int64_t kMaxUnitMs = 60000;

std::int64_t UnitTime(const std::vector<kv5::script::Command>& commands)
{
    std::int64_t total = 0;
    for (const auto& c : commands)
        total += (c.durationMs + 4) * c.times;
    return total;
}

} // namespace

// The directory of the three files. The working directory stays where
// libFuzzer was started, so that relative corpus and reproducer paths work.
static const QTemporaryDir& FileDir()
{
    static QTemporaryDir dir;
    return dir;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    if (!FileDir().isValid()) {
        std::fputs("no temporary directory\n", stderr);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv5::script;
    ParseResult parsed = ParseScript(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (const auto* errors = std::get_if<ScriptErrors>(&parsed)) {
        // A script refused whole (too long, UTF-16) has its one error on
        // line 0; otherwise every error names a line of its own, in order.
        if (errors->empty())
            std::abort();
        if (errors->front().line == 0) {
            if (errors->size() != 1 || errors->front().message.isEmpty())
                std::abort();
            return 0;
        }
        int last = 0;
        for (const ScriptError& error : *errors) {
            if (error.line <= last || error.message.isEmpty())
                std::abort();
            last = error.line;
        }
        return 0;
    }
    auto& commands = std::get<std::vector<Command>>(parsed);
    if (UnitTime(commands) > kMaxUnitMs)
        return 0;
    for (Command& c : commands) {
        if (c.op == Op::Snapshot)
            c.text = FileDir().filePath(QStringLiteral("snapshot.png"));
        else if (c.op == Op::MemoryLoad || c.op == Op::MemorySave)
            c.text = FileDir().filePath(QStringLiteral("memory.bin"));
        else if (c.op == Op::RecordStart)
            c.text = FileDir().filePath(QStringLiteral("animation.gif"));
    }
    const ScriptResult r = RunScript(QStringLiteral("fuzz"), commands, RunOptions{});
    // The parser let it through, so only a run's own outcomes may come back.
    if (r.status == kv5::script::kExitRuntimeError)
        std::abort();
    return 0;
}
