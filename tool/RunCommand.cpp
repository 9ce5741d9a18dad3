/*
 * Ignores its arguments, prints one line to stderr and returns kExitUsage.
 */
#include "ToolCommands.h"

#include <cstdio>

namespace kv5::tool {

int RunCommand(const QStringList&)
{
    std::fputs("kv5 run: not built yet\n", stderr);
    return kExitUsage;
}

} // namespace kv5::tool
