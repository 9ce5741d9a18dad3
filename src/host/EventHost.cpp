#include "host/EventHost.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kv5 {

namespace {

EventHost* g_routineHost = nullptr;

// The routines' host before a program installs its own: it runs Qt's
// pending events, sleeps, and has no dialogs or timers of its own.
class BareHost final : public EventHost {
public:
    void pumpEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    void sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    QTime timeOfDay() override { return QTime::currentTime(); }
    std::unique_ptr<HostTimer> createTimer() override { return nullptr; }
    MsgResult messageBox(const QString&, MsgButtons, MsgIcon, const QString&) override { return MsgResult::None; }
    void endProgram(int exitCode) override { std::exit(exitCode); }
};

} // namespace

EventHost& RoutineHost()
{
    static BareHost bare;
    return g_routineHost ? *g_routineHost : bare;
}

void SetRoutineHost(EventHost* host) { g_routineHost = host; }

QDateTime EventHost::localDateTime() const { return QDateTime::currentDateTime(); }

std::int64_t EventHost::monotonicMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int EventHost::choiceBox(const QString&, const QStringList&, MsgIcon, const QString&) { return -1; }

QString EventHost::saveFileDialog(const QString&, const QString&, const QString&) { return {}; }

// Fixed here rather than taken from the application name: that name forms
// the window's class on the desktop and is ASCII ("Kv5_emulator").
QString ApplicationTitle() { return QStringLiteral("KV5 Emulátor"); }

} // namespace kv5
