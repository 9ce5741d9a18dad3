// kv5 mqtt: the rooms of a memory file in Home Assistant. It follows the file
// as another program (an emulator) saves it, publishes what each room gets
// now, and imports the documents sent to its command topic under the file's
// lock, as `kv5 memory import` would.

#include "base/RuntimeError.h"
#include "document/MemoryDocument.h"
#include "frontend/tool/Help.h"
#include "frontend/tool/ToolCommands.h"
#include "memory/MemoryFile.h"
#include "mqtt/MqttBridge.h"
#include "os/SignalPipe.h"
#include "storage/WriteLock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>

namespace kv5::tool {

namespace {

// The bridge also gets this function as its callback for messages. It writes to standard error,
// which leaves standard output to the help text.
void Say(const QString& line) { std::fprintf(stderr, "kv5 mqtt: %s\n", qPrintable(line)); }

// Returns the status so that a caller can report and leave in one statement. It is for values,
// files and brokers that do not work; a command line of the wrong form goes through formError
// instead.
int Fail(const QString& line)
{
    Say(line);
    return kExitUsage;
}

// The memory file as it is now, or the reason it cannot be read.
std::optional<ProgramMemory> ReadMemory(const QString& path, QString& problem)
{
    // Load fails in two ways, an empty optional for a missing file and an exception for the rest.
    // Both end here as nullopt with `problem` filled, so callers test only the optional. On
    // success `problem` is left as it was.
    try {
        std::optional<ProgramMemory> m = Load(path);
        if (!m)
            problem = QStringLiteral("%1: no such file").arg(path);
        return m;
    } catch (const RuntimeError& e) {
        problem = e.info().Description;
        return std::nullopt;
    }
}

} // namespace

int MqttCommand(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Publishes the rooms of a memory file to Home Assistant over MQTT (its discovery: one device, a "
        "temperature sensor per room with the setpoint its schedule gives now, the program and slot as "
        "attributes), follows the file as another program saves it, and imports kv5-memory/1 documents sent "
        "to kv5/ID/memory/set (the result on kv5/ID/memory/result). The password of a user comes from the "
        "environment variable KV5_MQTT_PASSWORD. Ends on SIGTERM or SIGINT, saying \"offline\" first. "
        "Exit status: 0 ended by a signal or removed, 2 a usage or file error."));
    const QCommandLineOption help = HelpOption();
    const QCommandLineOption memory(QStringLiteral("memory"), QStringLiteral("The memory file to follow (memory.bin)."),
                                    QStringLiteral("FILE"), kDefaultMemoryFile);
    const QCommandLineOption url(QStringLiteral("mqtt"),
                                 QStringLiteral("The broker: mqtt://[USER@]HOST[:PORT] or mqtts://... (TLS)."),
                                 QStringLiteral("URL"));
    const QCommandLineOption id(QStringLiteral("id"),
                                QStringLiteral("The device's id in topics and in Home Assistant: 1-32 of a-z, 0-9 "
                                               "and _ (by default kv5_ and a hash of the file's path)."),
                                QStringLiteral("ID"));
    const QCommandLineOption clock(QStringLiteral("clock"),
                                   QStringLiteral("The unit's clock starts at this local time and runs on from there "
                                                  "(the machine's clock by default)."),
                                   QStringLiteral("YYYY-MM-DD HH:MM[:SS]"));
    const QCommandLineOption remove(QStringLiteral("mqtt-remove"),
                                    QStringLiteral("Clear the device's retained messages, so that Home Assistant "
                                                   "forgets it, and end."));
    parser.addOptions({help, memory, url, id, clock, remove});
    // Named as the user types it, whatever path started kv5.
    const QString command = QStringLiteral("kv5 mqtt");
    const auto formError = [&](const QString& reason) {
        std::fputs(qPrintable(FormErrorText(command, reason)), stderr);
        return kExitUsage;
    };
    if (!parser.parse(arguments))
        return formError(ParseErrorText(parser));
    // Answered before the checks below, so that --help works without a broker.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(HelpText(parser, command)), stdout);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty())
        return formError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!parser.isSet(url))
        return formError(QStringLiteral("no broker given (--mqtt URL)"));
    QString error;
    const std::optional<mqtt::BrokerAddress> broker = mqtt::ParseBrokerUrl(parser.value(url), error);
    if (!broker)
        return Fail(error);
    const QString path = parser.value(memory);
    // The default id depends on the path, so a run with --mqtt-remove needs the same --memory, or
    // the same --id, as the run that published the device.
    const QString deviceId = parser.isSet(id) ? parser.value(id) : mqtt::DefaultDeviceId(path);
    if (!mqtt::IsValidDeviceId(deviceId))
        return Fail(QStringLiteral("\"%1\" is not a device id (1-32 of a-z, 0-9 and _)").arg(deviceId));
    // Done before the memory file is read, so a device can be removed after its file has gone.
    if (parser.isSet(remove)) {
        if (!mqtt::MqttBridge::removeDiscovery(*broker, deviceId, 5000, error))
            return Fail(error);
        return kExitOk;
    }
    qint64 clockOffset = 0;
    if (parser.isSet(clock)) {
        // The longer form is tried first: "2024-01-01 12:30" has no seconds, fails here, and is
        // then read as 12:30:00.
        QDateTime start = QDateTime::fromString(parser.value(clock), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!start.isValid())
            start = QDateTime::fromString(parser.value(clock), QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!start.isValid())
            return Fail(QStringLiteral("\"%1\" is not a time as YYYY-MM-DD HH:MM[:SS]").arg(parser.value(clock)));
        // Kept as a distance in milliseconds from the machine's clock. Started at 10:00 with a
        // time of 12:00 the same day, it is 7200000, and ten minutes later the unit's clock reads
        // 12:10.
        clockOffset = QDateTime::currentDateTime().msecsTo(start);
    }
    QString problem;
    // The memory published last, against which the folder watcher below compares. A file that
    // cannot be read ends the command here, but later it is only reported.
    std::optional<ProgramMemory> current = ReadMemory(path, problem);
    if (!current)
        return Fail(problem);

    // An empty list means that the document was saved. The document is read before the lock is
    // taken, so a faulty one leaves the file alone. Nothing here updates `current` or the bridge:
    // the save is noticed through the folder, like that of another program.
    const auto importDocument = [path](const QByteArray& document) -> QStringList {
        QStringList errors;
        const std::optional<ProgramMemory> read = mqtt::ReadCommandDocument(document, errors);
        if (!read)
            return errors;
        // Held until the function returns, so that both the clearing of temporary files and the
        // save happen under it.
        const WriteLock lock = LockForWrite(path);
        if (lock.refusal)
            return {lock.refusal->text() + QStringLiteral("; nothing changed")};
        try {
            RemoveLeftoverTempFiles(path);
            Save(path, *read);
        } catch (const RuntimeError& e) {
            return {e.info().Description + QStringLiteral("; nothing changed")};
        }
        return {};
    };
    mqtt::MqttBridge bridge(
        *broker, deviceId, QCoreApplication::applicationVersion(),
        [clockOffset] { return QDateTime::currentDateTime().addMSecs(clockOffset); }, importDocument);

    // A save replaces the file by a rename: the folder's change is what shows it.
    QFileSystemWatcher watcher;
    const QFileInfo info(path);
    watcher.addPath(info.absolutePath());
    bool unreadableReported = false;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &bridge, [&] {
        QString why;
        std::optional<ProgramMemory> m = ReadMemory(path, why);
        if (!m) {
            // Reported once per stretch of failures: three changes with an unreadable file give
            // one line, and a good read arms the report again.
            if (!unreadableReported)
                Say(why + QStringLiteral("; the rooms keep the last memory read"));
            unreadableReported = true;
            return;
        }
        unreadableReported = false;
        // The folder also changes for other files and for saves of the same contents; those
        // publish nothing.
        if (Encode(*m) == Encode(*current))
            return;
        // Without this step, a save of B followed by one back to A would compare equal to the old
        // A, and the rooms would stay at B.
        current = m;
        bridge.setMemory(*current);
    });

    SignalPipe shutdownPipe;
    QSocketNotifier notifier(shutdownPipe.readDescriptor(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &bridge, [&] {
        // Taken off the pipe because the notifier fires again while there is something to read.
        // Which signal came does not matter.
        shutdownPipe.takeSignals();
        QCoreApplication::quit();
    });
    if (!bridge.start(*current, Say, error))
        return Fail(error);
    QCoreApplication::exec();
    bridge.stop();
    return kExitOk;
}

} // namespace kv5::tool
