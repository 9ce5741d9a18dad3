// kv5 serve: the options, the start-up message and the clean end on SIGTERM
// or SIGINT (the shared memory saved).

#include "host/ShutdownSignals.h"
#include "frontend/web/WebServer.h"
#include "memory/MemoryFile.h"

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

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// "30s", "15m", "1h30m", "500ms": at least 1 s, at most 7 days.
std::optional<std::int64_t> ParseDuration(const QString& text)
{
    static const QRegularExpression part(QStringLiteral("(\\d{1,9})(ms|s|m|h|d)"));
    std::int64_t total = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch m = part.match(text, at, QRegularExpression::NormalMatch,
                                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return std::nullopt;
        const std::int64_t n = m.captured(1).toLongLong();
        const QString unit = m.captured(2);
        total += n * (unit == QLatin1String("ms") ? 1 : unit == QLatin1String("s") ? 1000
                      : unit == QLatin1String("m") ? 60'000 : unit == QLatin1String("h") ? 3'600'000 : 86'400'000);
        at = m.capturedEnd();
    }
    if (text.isEmpty() || total < 1000 || total > 7 * 86'400'000LL)
        return std::nullopt;
    return total;
}

// "HOST:PORT", "[v6]:PORT", or ":PORT" for localhost.
bool ParseListen(const QString& text, ServeOptions& options)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    options.address = address;
    options.port = static_cast<quint16>(port);
    return true;
}

} // namespace

int ServeCommand(const QStringList& arguments)
{
    const QString command = arguments.value(0, QStringLiteral("kv5 serve"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the unit as a web page: its LCD, keys, reset button and variables panel.\n"
        "Without --memory every browser tab gets a unit of its own with empty memory; with it,\n"
        "every tab shows and drives one unit whose program memory is FILE, saved as the\n"
        "emulator saves memory.bin. Ends cleanly on SIGTERM or SIGINT."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Listen on HOST:PORT (default 127.0.0.1:8080; port 0: any free port)."),
                                    QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption memory(QStringLiteral("memory"),
                                    QStringLiteral("One shared unit whose program memory is FILE."), QStringLiteral("FILE"));
    const QCommandLineOption maxSessions(QStringLiteral("max-sessions"),
                                         QStringLiteral("At most N units (with --memory: N tabs) at once (default 100)."),
                                         QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption idle(QStringLiteral("idle-timeout"),
                                  QStringLiteral("Keep a tab's unit this long after its tab went away (default 15m)."),
                                  QStringLiteral("DURATION"), QStringLiteral("15m"));
    const QCommandLineOption origin(QStringLiteral("allow-origin"),
                                    QStringLiteral("Also accept pages from ORIGIN, e.g. https://kv5.example.org (repeatable)."),
                                    QStringLiteral("ORIGIN"));
    parser.addOptions({listen, memory, maxSessions, idle, origin});
    const auto usage = [&command](const QString& message) {
        Print(stderr, QStringLiteral("%1: %2 (see --help)\n").arg(command, message));
        return kExitUsage;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        const qsizetype options = text.indexOf(QLatin1String(" [options]"));
        if (text.startsWith(QLatin1String("Usage: ")) && options > 0)
            text.replace(7, options - 7, command);
        Print(stdout, text);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    ServeOptions options;
    if (!ParseListen(parser.value(listen), options))
        return usage(QStringLiteral("--listen: \"%1\" is not HOST:PORT").arg(parser.value(listen)));
    bool ok = false;
    options.maxSessions = parser.value(maxSessions).toInt(&ok);
    if (!ok || options.maxSessions < 1 || options.maxSessions > 100000)
        return usage(QStringLiteral("--max-sessions: \"%1\" is not a number from 1 to 100000").arg(parser.value(maxSessions)));
    const auto timeout = ParseDuration(parser.value(idle));
    if (!timeout)
        return usage(QStringLiteral("--idle-timeout: \"%1\" is not a duration from 1s to 7d (30s, 15m, 1h)")
                         .arg(parser.value(idle)));
    options.idleTimeoutMs = *timeout;
    options.allowedOrigins = parser.values(origin);
    options.memoryFile = parser.value(memory);
    RememberWorkingDirectory();

    WebServer server(options);
    if (!server.start()) {
        Print(stderr, QStringLiteral("%1: %2\n").arg(command, server.errorText()));
        return kExitUsage;
    }
    int status = kExitOk;
    ShutdownSignals shutdown([&status, &server](int) {
        status = server.finish() ? kExitOk : kExitFailed;
        QCoreApplication::exit(status);
    });
    Print(stdout, QStringLiteral("kv5 serve: open %1 in a browser (Ctrl+C ends)\n").arg(server.url()));
    QCoreApplication::exec();
    return status;
}

} // namespace kv5::web
