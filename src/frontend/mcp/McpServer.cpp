/*
 * Turns one JSON-RPC line into its answer line, driving the unit on the way. handle() sorts the
 * message, answers the fixed protocol methods itself and, for tools/call, finds the tool in
 * kTools, checks the arguments against that tool's schema and passes them to callTool, which works
 * the unit. The same table feeds tools/list, so clients are told the bounds that are enforced.
 * After a tool has run, the caller's hook gets its turn and can add a problem to the result.
 * Between calls the state lies in the unit, which the server only refers to.
 */
#include "frontend/mcp/McpServer.h"

#include "base/RuntimeError.h"
#include "document/MemoryDocument.h"
#include "frontend/mcp/JsonRpc.h"
#include "script/ScriptRunner.h"
#include "script/UnitDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace kv5::mcp {

namespace {

// The protocol versions a client may ask for; any other gets the newest.
const char* const kKnownVersions[] = {kProtocolVersion, "2025-06-18", "2025-03-26", "2024-11-05"};


// A row of the tool table. The schema has two uses: tools/list sends it to the client, and
// CheckArguments enforces it before callTool reads a value.
struct Tool {
    const char* name;
    const char* description;
    const char* schema; // the input schema, JSON: the bounds that callTool relies on
};

// Each schema is an object of the few kinds the checker below knows:
// integer, number and string properties with their bounds, none other allowed.
const Tool kTools[] = {
    {"press", "A short press of a key (down, 100 ms, up, and 3 ms more), TIMES over. Returns the screen after it.",
     R"({"type":"object","properties":{"key":{"type":"integer","minimum":1,"maximum":4,"description":"key 1-4, left to right"},
         "times":{"type":"integer","minimum":1,"maximum":999,"default":1}},"required":["key"],"additionalProperties":false})"},
    {"hold", "A press held SECONDS (1 or more is a long press, the labels on row 7). Returns the screen after it.",
     R"({"type":"object","properties":{"key":{"type":"integer","minimum":1,"maximum":4},
         "seconds":{"type":"number","minimum":0.001,"maximum":86400,"default":1.5}},"required":["key"],"additionalProperties":false})"},
    {"wait", "Lets the unit run on virtual time. Returns the screen after it.",
     R"({"type":"object","properties":{"duration":{"type":"string","maxLength":32,
         "description":"whole numbers with units, largest first: 250ms, 2s, 1m30s, 1h; at most 24h"}},
         "required":["duration"],"additionalProperties":false})"},
    {"screen", "The LCD's 8 rows, the running screen (A1, B1-B4) and the variables panel, as text.",
     R"({"type":"object","properties":{},"additionalProperties":false})"},
    {"snapshot", "The LCD's dots as a PNG image, each dot SCALE x SCALE pixels.",
     R"({"type":"object","properties":{"scale":{"type":"integer","minimum":1,"maximum":8,"default":2}},"additionalProperties":false})"},
    {"memory_show", "The program memory as a kv5-memory/1 document (JSON or CSV).",
     R"({"type":"object","properties":{"format":{"type":"string","enum":["json","csv"],"default":"json"}},"additionalProperties":false})"},
    {"memory_import",
     "Replaces the program memory with a kv5-memory/1 document (JSON or CSV). "
     "A document with errors lists every one and changes nothing.",
     R"({"type":"object","properties":{"document":{"type":"string","maxLength":1048576}},"required":["document"],"additionalProperties":false})"},
    {"run_script",
     "Runs a kv5 script (one command a line, as kv5 run takes) on the unit from where it stands, "
     "and returns its report. Files it names are relative to the server's working folder; "
     "a run stops after a minute of wall-clock time.",
     R"({"type":"object","properties":{"script":{"type":"string","maxLength":1048576}},"required":["script"],"additionalProperties":false})"},
    {"state_save",
     "Saves the whole unit (memory, firmware, LCD, timers, clock) to a .kv5state file, "
     "relative to the server's working folder.",
     R"({"type":"object","properties":{"path":{"type":"string","maxLength":4096}},"required":["path"],"additionalProperties":false})"},
    {"state_load",
     "Makes the unit the one saved in a .kv5state file; it goes on exactly from there. "
     "A refused file names the field and changes nothing. Returns the screen after it.",
     R"({"type":"object","properties":{"path":{"type":"string","maxLength":4096}},"required":["path"],"additionalProperties":false})"},
};

// Parses the literal anew on each use. A schema with a JSON mistake would come out as an empty
// object, and the tool would then refuse each argument as unknown.
QJsonObject Schema(const Tool& tool) { return QJsonDocument::fromJson(tool.schema).object(); }

// Why `arguments` do not fit `schema`, or empty.
QString CheckArguments(const QJsonObject& schema, const QJsonObject& arguments)
{
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    // Looks only for presence: {"key": null} passes here and is refused below as not a whole
    // number.
    for (const QJsonValue required : schema.value(QLatin1String("required")).toArray())
        if (!arguments.contains(required.toString()))
            return QStringLiteral("\"%1\" is missing").arg(required.toString());
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const QString name = it.key();
        // Unknown names are refused whatever the schema's additionalProperties says. The name is
        // cut to 64 characters so that a huge one is not sent back whole.
        if (!properties.contains(name))
            return QStringLiteral("there is no argument \"%1\"").arg(name.left(64));
        const QJsonObject p = properties.value(name).toObject();
        const QString type = p.value(QLatin1String("type")).toString();
        const QJsonValue v = it.value();
        if (type == QLatin1String("string")) {
            if (!v.isString())
                return QStringLiteral("\"%1\" is not a string").arg(name);
            // Counted in UTF-16 units, as QString stores text, so a character outside the basic
            // plane counts as two.
            const qsizetype length = v.toString().size();
            if (p.contains(QLatin1String("maxLength")) && length > p.value(QLatin1String("maxLength")).toInt())
                return QStringLiteral("\"%1\" is longer than %2 characters")
                    .arg(name)
                    .arg(p.value(QLatin1String("maxLength")).toInt());
            // A property without an enum gives an empty array here, which means that each string
            // is allowed.
            const QJsonArray allowed = p.value(QLatin1String("enum")).toArray();
            if (!allowed.isEmpty() && !allowed.contains(v))
                return QStringLiteral("\"%1\" is not one of %2")
                    .arg(name, QString::fromUtf8(QJsonDocument(allowed).toJson(QJsonDocument::Compact)));
            continue;
        }
        // What is not a string property is taken as a number. JSON has one number type, so an
        // integer is told by its value: 2 and 2.0 pass, 2.5 does not.
        const double x = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(x) || (type == QLatin1String("integer") && x != std::floor(x)))
            return QStringLiteral("\"%1\" is not %2")
                .arg(name,
                     type == QLatin1String("integer") ? QStringLiteral("a whole number") : QStringLiteral("a number"));
        // A bound that the schema leaves out becomes an infinity, which no finite number crosses.
        // With key 5 the limits are 1 and 4, and the answer is that "key" is outside 1-4.
        const double low = p.value(QLatin1String("minimum")).toDouble(-INFINITY);
        const double high = p.value(QLatin1String("maximum")).toDouble(INFINITY);
        if (x < low || x > high)
            return QStringLiteral("\"%1\" is outside %2-%3").arg(name).arg(low).arg(high);
    }
    return {};
}

// Builds the result of a tool call with one text block. isError marks a tool that was called
// properly but failed; it still travels as a JSON-RPC result, so the agent can read the reason,
// unlike the ErrorLine answers to malformed calls.
QJsonObject Text(const QString& text, bool isError = false)
{
    QJsonObject result{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}}};
    if (isError)
        result.insert(QStringLiteral("isError"), true);
    return result;
}


// The common answer of the tools that move the unit or look at it. The same reading is given
// twice: as framed text, and as structuredContent with the trailing spaces of the rows trimmed. A
// unit time of 12345 ms reads 12.345 in both.
QJsonObject Screen(const script::UnitDriver& unit)
{
    const QStringList rows = unit.rows();
    QString text = QStringLiteral("screen %1 at %2 s of unit time\n")
                       .arg(unit.screenName())
                       .arg(static_cast<double>(unit.nowMs()) / 1000, 0, 'f', 3);
    text += script::FramedScreen(rows);
    const QStringList panel = unit.panelLines();
    text += QStringLiteral("panel:\n  ") + panel.join(QStringLiteral("\n  ")) + QLatin1Char('\n');
    QJsonObject result = Text(text);
    result.insert(QStringLiteral("structuredContent"),
                  QJsonObject{{QStringLiteral("screen"), unit.screenName()},
                              {QStringLiteral("rows"), QJsonArray::fromStringList(unit.trimmedRows())},
                              {QStringLiteral("panel"), QJsonArray::fromStringList(panel)},
                              {QStringLiteral("unitSeconds"), static_cast<double>(unit.nowMs()) / 1000}});
    return result;
}


// Built from kTools, so a new row is offered to clients at once. It also needs its own branch in
// callTool, where a name that matches none runs as run_script.
QJsonObject ToolList()
{
    QJsonArray tools;
    for (const Tool& t : kTools)
        tools.append(QJsonObject{{QStringLiteral("name"), QLatin1String(t.name)},
                                 {QStringLiteral("description"), QLatin1String(t.description)},
                                 {QStringLiteral("inputSchema"), Schema(t)}});
    return {{QStringLiteral("tools"), tools}};
}

// Listed, read and named in the instructions through this one constant. The kv5 mcp help text
// spells the address out separately.
const char kManualUri[] = "kv5://manual";

// A script's run stops after this much wall-clock time, so that no call
// holds the server for long (kv5 run --timeout's stop, status 4).
constexpr int kScriptWallMs = 60 * 1000;

} // namespace

// The unit is kept by reference and must outlive the server. An empty afterCall is allowed;
// handle() tests for it before calling.
McpServer::McpServer(script::UnitDriver& unit, std::function<QString()> afterCall)
    : m_unit(unit), m_afterCall(std::move(afterCall))
{}

// Runs a tool whose name is in kTools and whose arguments have passed CheckArguments; handle()
// sees to both. The fallback values below apply when an optional argument is absent and must match
// the defaults in the schemas. When `badArguments` is set, the returned object is empty and
// handle() answers with an error instead.
QJsonObject McpServer::callTool(const QString& name, const QJsonObject& args, QString& badArguments)
{
    // Used by press and hold alone, whose schemas require a key from 1 to 4, so toInt's fallback
    // of 0 does not reach the unit.
    const auto key = [&] { return args.value(QLatin1String("key")).toInt(); };
    if (name == QLatin1String("press")) {
        // Each round is a whole press with its release. If the firmware raises an error part way,
        // the presses before it remain done.
        for (int i = 0; i < args.value(QLatin1String("times")).toInt(1); ++i)
            m_unit.press(key());
        return Screen(m_unit);
    }
    if (name == QLatin1String("hold")) {
        // Rounded, not cut: 1.005 * 1000 comes out just below 1005 in floating point, and cutting
        // would give 1004 ms. The schema's minimum of 0.001 s becomes 1 ms, so a hold never has
        // zero length.
        m_unit.press(key(), std::llround(args.value(QLatin1String("seconds")).toDouble(1.5) * 1000));
        return Screen(m_unit);
    }
    if (name == QLatin1String("wait")) {
        // The schema can bound only the string's length, so its meaning is checked here. "1m30s"
        // gives 90000 ms; text that is no duration gives an empty value.
        const auto ms = script::ParseDuration(args.value(QLatin1String("duration")).toString());
        if (!ms) {
            // Returns before the unit has run, so a refused duration costs no unit time.
            badArguments = QStringLiteral("\"duration\" is not a duration: whole numbers with units, largest first "
                                          "(250ms, 2s, 1m30s, 1h), from 1ms to 24h");
            return {};
        }
        m_unit.wait(*ms);
        return Screen(m_unit);
    }
    if (name == QLatin1String("screen"))
        return Screen(m_unit);
    if (name == QLatin1String("snapshot")) {
        // The picture goes as Base64 text, since JSON cannot carry raw bytes.
        const QByteArray png = m_unit.png(args.value(QLatin1String("scale")).toInt(2));
        return {{QStringLiteral("content"),
                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                        {QStringLiteral("data"), QString::fromLatin1(png.toBase64())},
                                        {QStringLiteral("mimeType"), QStringLiteral("image/png")}}}}};
    }
    if (name == QLatin1String("memory_show")) {
        // An absent format also ends up as JSON; the schema's enum has already refused other
        // names.
        const bool csv = args.value(QLatin1String("format")).toString() == QLatin1String("csv");
        return Text(QString::fromUtf8(csv ? memdoc::ToCsv(m_unit.memory()) : memdoc::ToJson(m_unit.memory())));
    }
    if (name == QLatin1String("memory_import")) {
        // No errors means that the memory was replaced. A refused document is a failed tool
        // result, with one error a line, so the agent can mend the document and call again.
        const QStringList errors = m_unit.loadMemoryDocument(args.value(QLatin1String("document")).toString().toUtf8());
        if (!errors.isEmpty())
            return Text(QStringLiteral("the document has %1 error%2; the memory was not changed:\n")
                                .arg(errors.size())
                                .arg(errors.size() == 1 ? QString() : QStringLiteral("s"))
                            + errors.join(QLatin1Char('\n')),
                        true);
        return Text(QStringLiteral("the memory was replaced"));
    }
    if (name == QLatin1String("state_save")) {
        const QString path = args.value(QLatin1String("path")).toString();
        // An empty string means success here and in state_load. The path is used as given, so a
        // relative one starts from the server's working folder.
        if (const QString error = m_unit.saveState(path); !error.isEmpty())
            return Text(error, true);
        return Text(QStringLiteral("the unit was saved to %1").arg(path));
    }
    if (name == QLatin1String("state_load")) {
        // On success the screen is returned, since rows, panel and unit time may all differ from
        // what the client last saw.
        if (const QString error = m_unit.loadState(args.value(QLatin1String("path")).toString()); !error.isEmpty())
            return Text(error + QStringLiteral("; the unit was not changed"), true);
        return Screen(m_unit);
    }
    // run_script
    const script::UnitDriver::ScriptRun run =
        m_unit.runScript(args.value(QLatin1String("script")).toString().toUtf8(), QStringLiteral("script"), {},
                         QDeadlineTimer(kScriptWallMs));
    // A script with parse errors has not touched the unit, so this is a failed call. A script that
    // ran is handled below.
    if (!run.errors.isEmpty())
        return Text(QStringLiteral("the script does not parse; nothing ran:\n") + run.errors.join(QLatin1Char('\n')),
                    true);
    // A script that ran and failed is reported as FAIL and by "passed", without isError: the tool
    // did its work, and the report is the answer asked for.
    QJsonObject result = Text((run.result.status == 0 ? QStringLiteral("PASS\n") : QStringLiteral("FAIL\n"))
                              + run.result.out + run.result.err);
    result.insert(QStringLiteral("structuredContent"), QJsonObject{{QStringLiteral("passed"), run.result.status == 0},
                                                                   {QStringLiteral("status"), run.result.status},
                                                                   {QStringLiteral("failure"), run.result.failure}});
    return result;
}

// Answers one message, or returns an empty array when nothing is to be sent. The order of the
// first checks matters: responses are dropped, then unreadable messages are answered, and only
// then is a missing id taken as a notification.
QByteArray McpServer::handle(QByteArrayView line)
{
    const Message m = ReadMessage(line);
    // The server sends no requests of its own, so there is nothing that a response could belong
    // to.
    if (m.isResponse)
        return {};
    // An error needs an id even when none could be read from the message; JSON-RPC uses null for
    // that. The error check comes before the notification check, so a malformed message without an
    // id is still answered.
    const QJsonValue id = m.id.value_or(QJsonValue(QJsonValue::Null));
    if (m.errorCode)
        return ErrorLine(id, *m.errorCode, m.errorMessage);
    // A notification (initialized, cancelled, ...) is answered by nobody.
    if (!m.id)
        return {};
    if (m.method == QLatin1String("initialize")) {
        const QString asked = m.params.value(QLatin1String("protocolVersion")).toString();
        QString version = QLatin1String(kProtocolVersion);
        // A version from the list is given back as asked. An unknown or absent one matches nothing
        // and leaves the newest, and the client then decides whether to go on.
        for (const char* known : kKnownVersions)
            if (asked == QLatin1String(known))
                version = asked;
        // The empty objects say that tools and resources exist, without the optional extras such
        // as change notices or subscriptions.
        return ResultLine(
            id, QJsonObject{{QStringLiteral("protocolVersion"), version},
                            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}},
                                                                         {QStringLiteral("resources"), QJsonObject{}}}},
                            {QStringLiteral("serverInfo"),
                             QJsonObject{{QStringLiteral("name"), QStringLiteral("kv5")},
                                         {QStringLiteral("version"), QCoreApplication::applicationVersion()}}},
                            {QStringLiteral("instructions"),
                             QStringLiteral("One KV5 room-thermostat unit on virtual time. Read the resource %1 "
                                            "first; then press, hold and wait, and read the screen.")
                                 .arg(QLatin1String(kManualUri))}});
    }
    if (m.method == QLatin1String("ping"))
        return ResultLine(id, QJsonObject{});
    if (m.method == QLatin1String("tools/list"))
        return ResultLine(id, ToolList());
    if (m.method == QLatin1String("resources/list"))
        return ResultLine(id,
                          QJsonObject{{QStringLiteral("resources"),
                                       QJsonArray{QJsonObject{
                                           {QStringLiteral("uri"), QLatin1String(kManualUri)},
                                           {QStringLiteral("name"), QStringLiteral("manual")},
                                           {QStringLiteral("title"), QStringLiteral("The KV5 unit's screens and keys")},
                                           {QStringLiteral("mimeType"), QStringLiteral("text/markdown")}}}}});
    // An empty list tells a client that asks for templates that there are none, where an unknown
    // method would be an error.
    if (m.method == QLatin1String("resources/templates/list"))
        return ResultLine(id, QJsonObject{{QStringLiteral("resourceTemplates"), QJsonArray{}}});
    if (m.method == QLatin1String("resources/read")) {
        // The address must match exactly; an absent uri reads as an empty string and is refused
        // too.
        if (m.params.value(QLatin1String("uri")).toString() != QLatin1String(kManualUri))
            return ErrorLine(
                id, kInvalidParams,
                QStringLiteral("there is no resource of that uri; the one is %1").arg(QLatin1String(kManualUri)));
        return ResultLine(
            id, QJsonObject{{QStringLiteral("contents"),
                             QJsonArray{QJsonObject{{QStringLiteral("uri"), QLatin1String(kManualUri)},
                                                    {QStringLiteral("mimeType"), QStringLiteral("text/markdown")},
                                                    {QStringLiteral("text"), Manual()}}}}});
    }
    // Past this point the method is tools/call. The echoed name is cut as in CheckArguments.
    if (m.method != QLatin1String("tools/call"))
        return ErrorLine(id, kMethodNotFound, QStringLiteral("there is no method \"%1\"").arg(m.method.left(64)));

    const QString name = m.params.value(QLatin1String("name")).toString();
    const Tool* tool = nullptr;
    for (const Tool& t : kTools)
        if (name == QLatin1String(t.name))
            tool = &t;
    // This check keeps unknown names away from callTool, which would take them for run_script.
    if (!tool)
        return ErrorLine(id, kInvalidParams, QStringLiteral("there is no tool \"%1\"").arg(name.left(64)));
    const QJsonValue arguments = m.params.value(QLatin1String("arguments"));
    // Absent arguments count as an empty object, which suits tools such as screen. An explicit
    // null is neither absent nor an object and is refused.
    if (!arguments.isUndefined() && !arguments.isObject())
        return ErrorLine(id, kInvalidParams, QStringLiteral("the arguments are not an object"));
    QString bad = CheckArguments(Schema(*tool), arguments.toObject());
    QJsonObject result;
    if (bad.isEmpty()) {
        // An error of the firmware becomes a failed tool result, not the end of the server. The
        // hook below still runs, since the memory may have changed before the error.
        try {
            result = callTool(name, arguments.toObject(), bad);
        } catch (const RuntimeError& e) {
            result = Text(QStringLiteral("the firmware raised a run-time error: ") + script::OneLine(e), true);
        }
    }
    // Filled by CheckArguments or by callTool itself, as for a bad duration. In both cases the
    // tool did nothing, so the hook is skipped.
    if (!bad.isEmpty())
        return ErrorLine(id, kInvalidParams, QStringLiteral("%1: %2").arg(name, bad));
    if (m_afterCall) {
        // The tool's own content stays and the problem is added as a further text block: the unit
        // did change, and only the step after it failed. The hook runs for tools that just read,
        // too, so it should be cheap when nothing changed, as the save in McpCommand is.
        if (const QString problem = m_afterCall(); !problem.isEmpty()) {
            QJsonArray content = result.value(QLatin1String("content")).toArray();
            content.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), problem}});
            result.insert(QStringLiteral("content"), content);
            result.insert(QStringLiteral("isError"), true);
        }
    }
    return ResultLine(id, result);
}

} // namespace kv5::mcp
