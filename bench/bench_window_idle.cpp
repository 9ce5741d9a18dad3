// Idle CPU of the whole emulator, on screen A1 and on screen B2, beside a
// bare loop that only pumps Qt's events and sleeps 1 ms, all in one run on
// the offscreen platform. The emulator runs as the program runs it:
// Form_Load, the real window and the firmware loop on the Qt event host; the
// measurement only watches the pumps and presses the keys with mouse events.
//
// Figures: process CPU time per wall-clock second (in %) of each phase, and
// each emulator phase against the bare loop (goal: within 1.3x). The window
// keeps its debounced save of memory.bin in place; with nothing changed its
// timer never runs, and the B2 phase reports the saves it saw (none).

#include "BenchMain.h"
#include "EventHost.h"
#include "KeyButton.h"
#include "Kv5Controller.h"
#include "MemorySaver.h"
#include "frmKv5.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>

namespace kv5 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPhase{3000};
constexpr std::chrono::milliseconds kWarmUp{500};

// The process's CPU time (std::clock counts it, all threads together).
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// CPU time over wall time of one stretch, in percent.
class CpuMeter {
public:
    void start()
    {
        m_cpu = CpuSeconds();
        m_wall = Clock::now();
    }
    double percent() const
    {
        const double wall = std::chrono::duration<double>(Clock::now() - m_wall).count();
        return 100.0 * (CpuSeconds() - m_cpu) / wall;
    }
    Clock::duration elapsed() const { return Clock::now() - m_wall; }

private:
    double m_cpu = 0;
    Clock::time_point m_wall;
};

struct MeasurementDone {};

// The production host, with a look at every pump of the firmware loop.
class WatchedHost final : public EventHost {
public:
    std::function<void()> onPump;

    void pumpEvents() override
    {
        m_qt.pumpEvents();
        if (onPump)
            onPump();
    }
    void sleep(int ms) override { m_qt.sleep(ms); }
    QTime timeOfDay() override { return m_qt.timeOfDay(); }
    std::unique_ptr<HostTimer> createTimer() override { return m_qt.createTimer(); }
    MsgResult messageBox(const QString& text, MsgButtons buttons, MsgIcon icon,
                         const QString& caption) override
    {
        return m_qt.messageBox(text, buttons, icon, caption);
    }
    int choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon,
                  const QString& caption) override
    {
        return m_qt.choiceBox(text, buttons, icon, caption);
    }
    QString saveFileDialog(const QString& caption, const QString& startPath) override
    {
        return m_qt.saveFileDialog(caption, startPath);
    }
    void endProgram(int) override { throw MeasurementDone{}; }

private:
    QtEventHost m_qt;
};

void SendMouse(QWidget& key, QEvent::Type type)
{
    const QPointF centre = QRectF(key.rect()).center();
    QMouseEvent event(type, centre, key.mapToGlobal(centre), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&key, &event);
}

double BareLoopPercent()
{
    CpuMeter meter;
    meter.start();
    while (meter.elapsed() < kPhase) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return meter.percent();
}

struct EmulatorFigures {
    double a1 = 0;
    double b2 = 0;
    bool reachedB2 = false;
    int savesOnB2 = 0;
};

// Runs the emulator: warm-up and a phase on A1, then a short press of key 1
// (B1) and a long one (B2), and a phase on B2.
EmulatorFigures EmulatorPercent()
{
    WatchedHost host;
    frmKv5 form(host);
    EmulatorFigures figures;
    CpuMeter meter;
    meter.start();
    enum class Step { WarmUp, A1, ToB2, B2 } step = Step::WarmUp;
    Clock::time_point navigationStart;
    int presses = 0;
    host.onPump = [&] {
        switch (step) {
        case Step::WarmUp:
            if (meter.elapsed() >= kWarmUp) {
                step = Step::A1;
                meter.start();
            }
            break;
        case Step::A1:
            if (meter.elapsed() >= kPhase) {
                figures.a1 = meter.percent();
                step = Step::ToB2;
                navigationStart = Clock::now();
            }
            break;
        case Step::ToB2: {
            // (time from the start of navigation, press or release)
            using std::chrono::milliseconds;
            const auto since = Clock::now() - navigationStart;
            const struct {
                milliseconds at;
                QEvent::Type type;
            } script[] = {{milliseconds(0), QEvent::MouseButtonPress},
                          {milliseconds(50), QEvent::MouseButtonRelease},
                          {milliseconds(300), QEvent::MouseButtonPress},
                          {milliseconds(1500), QEvent::MouseButtonRelease}};
            if (presses < 4 && since >= script[presses].at)
                SendMouse(form.cmdT(1), script[presses++].type);
            if (presses == 4 && since >= milliseconds(2000)) {
                figures.reachedB2 = form.Controller().lState == 3;
                step = Step::B2;
                meter.start();
            }
            break;
        }
        case Step::B2:
            if (meter.elapsed() >= kPhase) {
                figures.b2 = meter.percent();
                figures.savesOnB2 = form.Saver().saveCount();
                throw MeasurementDone{};
            }
            break;
        }
    };
    try {
        form.Form_Load();
    } catch (const MeasurementDone&) {
    }
    return figures;
}

void BM_IdleCpuAgainstBareLoop(benchmark::State& state)
{
    QTemporaryDir dir; // no memory.bin is read from, or left in, the caller's directory
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (auto _ : state) {
        // The bare loop before and after the emulator, so that a drift of
        // the machine's load over the run weighs on both sides alike.
        const double bareBefore = BareLoopPercent();
        const EmulatorFigures emulator = EmulatorPercent();
        const double bare = (bareBefore + BareLoopPercent()) / 2;
        if (!emulator.reachedB2)
            state.SkipWithError("the presses did not reach screen B2");
        state.counters["bare_cpu_pct"] = bare;
        state.counters["A1_cpu_pct"] = emulator.a1;
        state.counters["B2_cpu_pct"] = emulator.b2;
        state.counters["A1_vs_bare"] = emulator.a1 / bare;
        state.counters["B2_vs_bare"] = emulator.b2 / bare;
        state.counters["B2_saves"] = emulator.savesOnB2;
        std::printf("idle CPU: bare loop %.2f %%, A1 %.2f %% (%.2fx), B2 %.2f %% (%.2fx), "
                    "%d saves; goal 1.3x\n",
                    bare, emulator.a1, emulator.a1 / bare, emulator.b2, emulator.b2 / bare,
                    emulator.savesOnB2);
    }
    QDir::setCurrent(old);
}

BENCHMARK(BM_IdleCpuAgainstBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace kv5

int main(int argc, char** argv) { return kv5::bench::RunWithQt(argc, argv); }
