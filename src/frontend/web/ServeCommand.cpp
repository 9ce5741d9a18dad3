// kv5 serve: the options, the start-up message and the clean end on SIGTERM
// or SIGINT (the shared memory saved).

#include "base/CommandHelp.h"
#include "frontend/web/WebServer.h"
#include "host/ShutdownSignals.h"
#include "memory/MemoryFile.h"
#include "storage/MemoryRescue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace kv5::web {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Flushes at once, so that the start-up message reaches a pipe or log before the event loop
// blocks.
void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

constexpr std::int64_t kDayMs = 86'400'000;

// "30s", "15m", "1h30m", "500ms", "7d": at least 1 s, at most `maxMs`.
std::optional<std::int64_t> ParseDuration(const QString& text, std::int64_t maxMs = 7 * kDayMs)
{
    // "ms" stands before "m" in the alternatives; otherwise "500ms" would match as 500 minutes and
    // leave a stray "s".
    static const QRegularExpression part(QStringLiteral("(\\d{1,9})(ms|s|m|h|d)"));
    std::int64_t total = 0;
    qsizetype at = 0;
    // Each match is anchored where the last one ended, so a gap or stray character fails the whole
    // text. "1h30m" adds 3,600,000 and then 1,800,000, giving 5,400,000 ms; "1h 30m" fails at the
    // space.
    while (at < text.size()) {
        const QRegularExpressionMatch m =
            part.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return std::nullopt;
        const std::int64_t n = m.captured(1).toLongLong();
        const QString unit = m.captured(2);
        total += n
                 * (unit == QLatin1String("ms")  ? 1
                    : unit == QLatin1String("s") ? 1000
                    : unit == QLatin1String("m") ? 60'000
                    : unit == QLatin1String("h") ? 3'600'000
                                                 : 86'400'000);
        at = m.capturedEnd();
    }
    // The limits apply to the sum, not to each part: "500ms" alone is refused, "1s500ms" passes as
    // 1500.
    if (text.isEmpty() || total < 1000 || total > maxMs)
        return std::nullopt;
    return total;
}

// "HOST:PORT", "[v6]:PORT", or ":PORT" for localhost.
bool ParseListen(const QString& text, ServeOptions& options)
{
    // The last colon separates the port, because an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and 8080, and the brackets come off below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    bool ok = false;
    // An empty port, as in "localhost:", fails the conversion. Port 0 passes and asks for any free
    // port.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // setAddress() below only reads literal addresses and looks no names up, so "localhost" is
    // translated here and any other host name is refused.
    if (host.isEmpty() || host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    // The options are written only after every check has passed; a refused text leaves them as
    // they were.
    options.address = address;
    options.port = static_cast<quint16>(port);
    return true;
}

// Appended to the option list by --help. The figures are typed in as text, so a limit changed in
// the code has to be changed here as well.
constexpr char kExitStatus[] = "\n"
                               "Limits (each client's, whatever it sends): a request line of at most 8 KiB\n"
                               "(else 414), headers of at most 16 KiB (else 431), a request complete within\n"
                               "10 s, an idle connection closed after 30 s, a hello within 5 s of the\n"
                               "WebSocket's opening, a message of at most 64 KiB (else close 1009), at most\n"
                               "1 MiB unsent to one page (only the newest picture waits for a slow page).\n"
                               "A Host header that names neither an address, localhost nor an --allow-host\n"
                               "name gets 421; a page of another origin gets 403 at the handshake.\n"
                               "\n"
                               "Exit status: 0 ended by SIGTERM or SIGINT with the shared memory saved (or\n"
                               "none), 1 the final save failed (the memory is then in a rescue file), 2 it\n"
                               "could not start (a bad option, the memory file held by another program or\n"
                               "unreadable, the address in use).\n";

// A whole number from `lo` to `hi`, or nothing.
std::optional<int> Number(const QString& text, int lo, int hi)
{
    // toInt() also reports failure for a number too large for an int, so overflow ends as
    // "nothing", like any other bad text.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= lo && n <= hi ? std::optional<int>(n) : std::nullopt;
}

} // namespace

int ServeCommand(const QStringList& arguments)
{
    const QString command = QStringLiteral("kv5 serve");
    QCommandLineParser parser;
    // Reads "-listen" as "--listen" instead of as a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Serves the unit as a web page: its LCD, keys, reset button and variables panel.\n"
                       "Without --memory every browser tab gets a unit of its own with empty memory; with it,\n"
                       "every tab shows and drives one unit whose program memory is FILE, saved as the\n"
                       "emulator saves memory.bin. Ends cleanly on SIGTERM or SIGINT."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption helpAll(QStringLiteral("help-all"),
                                     QStringLiteral("Show this help (the same as --help)."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Listen on HOST:PORT (default 127.0.0.1:8080; port 0: any free port)."),
        QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption memory(QStringLiteral("memory"),
                                    QStringLiteral("One shared unit whose program memory is FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption maxSessions(
        QStringLiteral("max-sessions"),
        QStringLiteral("At most N units (with --memory: N tabs) at once (default 100); "
                       "a new tab takes the slot of the unit without a tab the longest."),
        QStringLiteral("N"), QStringLiteral("100"));
    // Has no default value on purpose: the counts loop below then leaves the field at what
    // ServeOptions starts with, unless the option is given. The same holds for
    // max-connections-per-client.
    const QCommandLineOption sessionsPerClient(
        QStringLiteral("max-sessions-per-client"),
        QStringLiteral("At most N connected tabs from one address (default: no cap of its own on a loopback "
                       "address, where a reverse proxy or this machine connects; %1 on any other).")
            .arg(kPublicSessionsPerClient),
        QStringLiteral("N"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("At most N connections at once, pages and WebSockets (default 512)."), QStringLiteral("N"),
        QStringLiteral("512"));
    const QCommandLineOption connectionsPerClient(
        QStringLiteral("max-connections-per-client"),
        QStringLiteral("At most N connections from one address (default: no cap of its own on a loopback "
                       "address; %1 on any other).")
            .arg(kPublicConnectionsPerClient),
        QStringLiteral("N"));
    const QCommandLineOption idle(QStringLiteral("idle-timeout"),
                                  QStringLiteral("Keep a tab's unit this long after its tab went away (default 15m)."),
                                  QStringLiteral("DURATION"), QStringLiteral("15m"));
    const QCommandLineOption origin(
        QStringLiteral("allow-origin"),
        QStringLiteral("Also accept pages from ORIGIN, e.g. https://kv5.example.org (repeatable)."),
        QStringLiteral("ORIGIN"));
    const QCommandLineOption host(
        QStringLiteral("allow-host"),
        QStringLiteral("Also answer requests for the host name NAME, e.g. kv5.example.org "
                       "behind a reverse proxy; .example.org takes its subdomains too (repeatable)."),
        QStringLiteral("NAME"));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"),
        QStringLiteral("Keep each tab's unit in DIR when it is dropped and when the server ends, so that the tab "
                       "gets it back later, after a restart too (default $XDG_STATE_HOME/Kv5_emulator/serve; "
                       "not with --memory)."),
        QStringLiteral("DIR"));
    const QCommandLineOption keep(
        QStringLiteral("keep"), QStringLiteral("Remove the kept units older than DURATION (default 7d, at most 365d)."),
        QStringLiteral("DURATION"), QStringLiteral("7d"));
    const QCommandLineOption mqttUrl(QStringLiteral("mqtt"),
                                     QStringLiteral("With --memory: the shared unit's rooms to Home Assistant through "
                                                    "the MQTT broker at URL (see kv5 mqtt)."),
                                     QStringLiteral("URL"));
    parser.addOptions({help, helpAll, listen, memory, maxSessions, sessionsPerClient, maxConnections,
                       connectionsPerClient, idle, origin, host, mqttUrl, stateDir, keep});
    // Prints the message and yields the exit status, so a failed check is a single return
    // statement.
    const auto usage = [&command](const QString& message) {
        Print(stderr, FormErrorText(command, message));
        return kExitUsage;
    };
    // parse() reports failure to the caller, whereas process() would print and exit by itself,
    // bypassing the usage text and exit status used here. An unknown option is reported even when
    // --help is given too.
    if (!parser.parse(arguments))
        return usage(ParseErrorText(parser));
    // Comes before the checks of arguments and values, so "--help" works beside a bad value.
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        Print(stdout, HelpText(parser, command) + QLatin1String(kExitStatus));
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    ServeOptions options;
    if (!ParseListen(parser.value(listen), options))
        return usage(QStringLiteral("--listen: \"%1\" is not HOST:PORT").arg(parser.value(listen)));
    // Ties an option to the field it fills. Both members are references to locals of this
    // function, so the loop below writes straight into `options`.
    struct Count {
        const QCommandLineOption& option;
        int& value;
    };
    const Count counts[] = {{maxSessions, options.maxSessions},
                            {sessionsPerClient, options.maxSessionsPerClient},
                            {maxConnections, options.limits.maxConnections},
                            {connectionsPerClient, options.limits.maxConnectionsPerClient}};
    // With no options given, 100 and 512 come from the declared defaults and pass the same check
    // as typed values, while the two per-client limits are skipped. Zero is refused, so it cannot
    // be used to mean "no limit".
    for (const Count& c : counts) {
        if (!parser.isSet(c.option) && c.option.defaultValues().isEmpty())
            continue;
        const auto n = Number(parser.value(c.option), 1, 100000);
        if (!n)
            return usage(QStringLiteral("--%1: \"%2\" is not a number from 1 to 100000")
                             .arg(c.option.names().constFirst(), parser.value(c.option)));
        c.value = *n;
    }
    // The default "15m" takes the same path as a typed value and becomes 900,000 ms.
    const auto timeout = ParseDuration(parser.value(idle));
    if (!timeout)
        return usage(QStringLiteral("--idle-timeout: \"%1\" is not a duration from 1s to 7d (30s, 15m, 1h)")
                         .arg(parser.value(idle)));
    options.idleTimeoutMs = *timeout;
    options.allowedOrigins = parser.values(origin);
    options.allowedHosts = parser.values(host);
    options.memoryFile = parser.value(memory);
    // 365 days are 31,536,000,000 ms, more than 32 bits hold; the product is 64-bit because kDayMs
    // is. The function's own default maximum of 7 days would be too small here.
    const auto keepMs = ParseDuration(parser.value(keep), 365 * kDayMs);
    if (!keepMs)
        return usage(
            QStringLiteral("--keep: \"%1\" is not a duration from 1s to 365d (12h, 7d)").arg(parser.value(keep)));
    options.keepMs = *keepMs;
    // An explicit --state-dir beside --memory is an error rather than being ignored, since the
    // user would expect states to be kept there.
    if (parser.isSet(stateDir) && !options.memoryFile.isEmpty())
        return usage(QStringLiteral("--state-dir: the shared unit of --memory keeps its memory file, not states"));
    // Only units without a memory file get a state directory; with --memory the field keeps its
    // initial value.
    if (options.memoryFile.isEmpty())
        options.stateDir =
            parser.isSet(stateDir) ? parser.value(stateDir) : RescueStateDirectory() + QStringLiteral("/serve");
    if (parser.isSet(mqttUrl) && options.memoryFile.isEmpty())
        return usage(QStringLiteral("--mqtt needs --memory FILE (the one unit whose rooms it publishes)"));
    options.mqttUrl = parser.value(mqttUrl);
    RememberWorkingDirectory();

    WebServer server(options);
    // A failed start counts as exit status 2, as the help text says, and not as 1, which is kept
    // for a failed final save.
    if (!server.start()) {
        Print(stderr, QStringLiteral("%1: %2\n").arg(command, server.errorText()));
        return kExitUsage;
    }
    int status = kExitOk;
    // Runs while exec() below is looping: finish() decides the status and exit() then ends the
    // loop. Declared after `server`, this object is destroyed before it, so the handler never
    // outlives the server it refers to.
    ShutdownSignals shutdown([&status, &server](int) {
        status = server.finish() ? kExitOk : kExitFailed;
        QCoreApplication::exit(status);
    });
    // Printed only once the server has started. The address is asked of the server instead of
    // taken from --listen, as with port 0 the number is not known until then.
    Print(stdout, QStringLiteral("kv5 serve: open %1 in a browser (Ctrl+C ends)\n").arg(server.url()));
    QCoreApplication::exec();
    // Returned from the variable the handler sets, not from the result of exec().
    return status;
}

} // namespace kv5::web
