#pragma once
// The JUnit XML report of `kv5 run`: one test suite, one test case per
// script; a failed expectation is a <failure>, a script, input or run-time
// error an <error>, each with the whole message (the screen included).

#include "os/FileError.h"
#include "script/ScriptRunner.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kv5::tool {

// `suite` names the test suite ("kv5 run", or with the part of a --shard
// run, so that the parts' reports merge into one of several suites).
QByteArray JUnitXml(const std::vector<script::ScriptResult>& results, const QString& suite = QStringLiteral("kv5 run"));
// Writes the report so that it replaces `path` whole; nothing on success.
[[nodiscard]] std::optional<FileError> WriteJUnit(const QString& path, const std::vector<script::ScriptResult>& results,
                                                  const QString& suite = QStringLiteral("kv5 run"));

} // namespace kv5::tool
