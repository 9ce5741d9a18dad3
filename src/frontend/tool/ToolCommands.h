#pragma once
// The subcommands of the kv5 tool. Each takes its arguments (the program
// name first, as QCommandLineParser expects) and returns the exit status:
// 0 success, 1 a check failed, 2 a usage, script or input error, 3 the
// firmware raised a run-time error, 4 the wall-clock limit of a run ran out.

#include "script/RunStatus.h"

#include <QStringList>

namespace kv5::tool {

using script::kExitCheckFailed;
using script::kExitOk;
using script::kExitRuntimeError;
using script::kExitTimeout;
using script::kExitUsage;
// A `kv5 run -j` ended by a signal ends with this plus the signal's number,
// as a shell reports a process that a signal ended.
inline constexpr int kExitSignalBase = 128;

// kv5 run [options] SCRIPT...: scripted headless runs on virtual time.
int RunCommand(const QStringList& arguments);
// kv5 memory show|export|import|check|diff ... : the program memory as a document.
int MemoryCommand(const QStringList& arguments);
// kv5 mqtt --mqtt URL [--memory FILE]: the rooms of a memory file in Home Assistant.
int MqttCommand(const QStringList& arguments);

} // namespace kv5::tool
