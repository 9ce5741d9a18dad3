#pragma once
// kv5 mcp [--memory FILE]: the Model Context Protocol server on stdio.

#include <QStringList>

namespace kv5::mcp {

// Serves until standard input ends; returns the exit status.
int McpCommand(const QStringList& arguments);

} // namespace kv5::mcp
