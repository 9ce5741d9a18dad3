// The KV5 emulator: one window, the unit's front panel, run by the firmware's
// endless loop. The program ends only when the window closes.

#include "EarlySignals.h"
#include "EventHost.h"
#include "ShutdownSignals.h"
#include "frmKv5.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>

int main(int argc, char** argv)
{
    // A signal that comes before the window can close waits until it can.
    kv5::HoldShutdownSignals();
    QApplication app(argc, argv);
    // Everything the user reads is Czech, the message boxes' buttons too.
    QTranslator qtTranslations;
    if (qtTranslations.load(QStringLiteral("qtbase_cs"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);
    // The application's title: the caption of message boxes that give none.
    QApplication::setApplicationName(QStringLiteral("KV5 Emulátor"));

    kv5::QtEventHost host;
    const kv5::ScopedRoutineHost routineHost(host);
    kv5::frmKv5 form(host);
    // A signal to end the process closes the window like its close box, so
    // memory.bin is saved.
    const auto shutdownSignals = kv5::CloseOnShutdownSignals(form);
    kv5::SaveOnExit(form);
    // A signal held back so far closes the window at the first pump.
    kv5::ReleaseShutdownSignals();
    form.Form_Load();
    // Form_Load never returns: the program ends when the window closes.
    return EXIT_FAILURE;
}
