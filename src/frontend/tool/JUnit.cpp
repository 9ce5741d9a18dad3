/*
 * Builds the whole report in memory from the results of a run and hands it to the file writer. The
 * results are walked twice, since the suite's attributes carry totals and must be written before
 * the first test case. The exit status sorts each script: kExitOk passes, kExitCheckFailed is a
 * failure and anything else an error, and both walks have to split them alike.
 */
#include "frontend/tool/JUnit.h"

#include "frontend/tool/ToolCommands.h"
#include "memory/MemoryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace kv5::tool {

using script::ScriptResult;

namespace {

// Three decimals with a point whatever the locale: 1.5 becomes 1.500.
QString Seconds(double s) { return QString::number(s, 'f', 3); }

// The test case's name: the script's file name without its extension.
QString CaseName(const QString& script)
{
    // Only the last extension goes: dir/a.b.kv5 gives a.b. A file named just .kv5 has an empty
    // base, so its whole path is used instead.
    const QString base = QFileInfo(script).completeBaseName();
    return base.isEmpty() ? script : base;
}

} // namespace

QByteArray JUnitXml(const std::vector<ScriptResult>& results, const QString& suite)
{
    int failures = 0;
    int errors = 0;
    double total = 0;
    for (const ScriptResult& r : results) {
        // Each comparison adds 0 or 1, and the two conditions exclude each other, so no script is
        // counted twice.
        failures += r.status == kExitCheckFailed;
        errors += r.status != kExitOk && r.status != kExitCheckFailed;
        total += r.wallSeconds;
    }
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suite);
    w.writeAttribute(QStringLiteral("tests"), QString::number(results.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), Seconds(total));
    for (const ScriptResult& r : results) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("name"), CaseName(r.name));
        w.writeAttribute(QStringLiteral("classname"), QStringLiteral("kv5.run"));
        // The full name stays here, so scripts with the same base name in different folders can
        // still be told apart.
        w.writeAttribute(QStringLiteral("file"), r.name);
        w.writeAttribute(QStringLiteral("time"), Seconds(r.wallSeconds));
        if (r.status != kExitOk) {
            const bool failure = r.status == kExitCheckFailed;
            w.writeStartElement(failure ? QStringLiteral("failure") : QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("message"), r.failure);
            // A status not named in this chain is reported as a script error, so a new exit status
            // needs its own branch to be told apart.
            w.writeAttribute(QStringLiteral("type"), failure                         ? QStringLiteral("expectation")
                                                     : r.status == kExitRuntimeError ? QStringLiteral("run-time error")
                                                     : r.status == kExitTimeout      ? QStringLiteral("timeout")
                                                                                     : QStringLiteral("script error"));
            w.writeCharacters(r.err);
            w.writeEndElement();
        }
        // The files of --state-on-failure, as Jenkins' JUnit attachments
        // plugin reads them from the test case's output.
        QString out = r.out;
        for (const QString& file : r.attachments)
            out += QStringLiteral("[[ATTACHMENT|%1]]\n").arg(file);
        // Attachments alone are enough for the element, even when the script printed nothing.
        if (!out.isEmpty())
            w.writeTextElement(QStringLiteral("system-out"), out);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

std::optional<FileError> WriteJUnit(const QString& path, const std::vector<ScriptResult>& results, const QString& suite)
{
    // Replaces a regular file whole; /dev/null or a FIFO is written into.
    return WriteOutputFile(path, JUnitXml(results, suite));
}

} // namespace kv5::tool
