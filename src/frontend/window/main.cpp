// The KV5 emulator: one window, the unit's front panel, run by the firmware's
// endless loop. The program ends only when the window closes.

#include "base/ErrorLine.h"
#include "base/RuntimeDirectoryNotes.h"
#include "frontend/qt/QtEventHost.h"
#include "frontend/window/Accessibility.h"
#include "frontend/window/CommandLine.h"
#include "frontend/window/UnitMqtt.h"
#include "frontend/window/frmKv5.h"
#include "host/ShutdownSignals.h"
#include "os/EarlySignals.h"

#include <optional>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The options are read before Qt starts, so that --help, --version and a
    // wrong option need no display and open nothing. Qt gets no arguments of
    // its own: every argument is one of ours.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const kv5::CommandLine options = kv5::ParseCommandLine(arguments);
    if (options.action != kv5::CommandLine::Action::Run) {
        std::FILE* out = options.action == kv5::CommandLine::Action::UsageError ? stderr : stdout;
        std::fputs(options.output.toLocal8Bit().constData(), out);
        return options.exitCode();
    }

    // A signal that comes before the window can close waits until it can.
    kv5::HoldShutdownSignals();
    // Standard error carries our messages only, not Qt's about a folder we never use.
    const kv5::RuntimeDirectoryNoteFilter runtimeDirectoryNotes;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Everything the user reads is Czech, the message boxes' buttons too.
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);
    // ASCII names for the desktop: the application name forms the window's
    // class (WM_CLASS "Kv5_emulator"), which the desktop entry's
    // StartupWMClass matches. Message boxes set their caption themselves.
    QApplication::setApplicationName(QStringLiteral("Kv5_emulator"));
    QApplication::setApplicationVersion(kv5::ProgramVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("cz.kv5emulator.Kv5Emulator"));
    kv5::InstallAccessibility();

    kv5::QtEventHost host;
    const kv5::ScopedRoutineHost routineHost(host);
    if (!options.memoryDirectory.isEmpty()) {
        const QString failure = kv5::ErrorText(kv5::CreateMemoryDirectory(options.memoryDirectory));
        if (!failure.isEmpty()) {
            kv5::WriteErrorLine(failure);
            host.messageBox(failure, kv5::MsgButtons::OK, kv5::MsgIcon::Critical);
            return EXIT_FAILURE;
        }
    }
    kv5::frmKv5 form(host, options.memoryPath);
    // A signal to end the process closes the window like its close box, so
    // memory.bin is saved.
    const auto shutdownSignals = kv5::CloseOnShutdownSignals(form);
    kv5::SaveOnExit(form);
    // --mqtt: the rooms in Home Assistant, "offline" when the program ends.
    std::optional<kv5::UnitMqtt> mqtt;
    if (!options.mqttUrl.isEmpty()) {
        QString error;
        mqtt.emplace(form.Unit(), options.mqttUrl, options.memoryPath);
        if (!mqtt->start(error)) {
            kv5::WriteErrorLine(QStringLiteral("--mqtt: ") + error);
            return 2;
        }
        kv5::StopMqttOnExit(*mqtt);
    }
    // A signal held back so far closes the window at the first pump.
    kv5::ReleaseShutdownSignals();
    form.Form_Load();
    // Form_Load never returns: the program ends when the window closes.
    return EXIT_FAILURE;
}
