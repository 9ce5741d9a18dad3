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

QByteArray JUnitXml(const std::vector<script::ScriptResult>& results);
// Writes the report so that it replaces `path` whole; nothing on success.
[[nodiscard]] std::optional<FileError> WriteJUnit(const QString& path, const std::vector<script::ScriptResult>& results);

} // namespace kv5::tool
