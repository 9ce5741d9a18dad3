// Idle CPU of the whole emulator, on screens A1, B2, B3 and B4, beside a
// bare loop that only pumps Qt's events and sleeps 1 ms, all in one run on
// the offscreen platform. The emulator runs as the program runs it:
// Form_Load, the real window and the firmware loop on the Qt event host; the
// measurement only watches the pumps and presses the keys with mouse events.
//
// Figures: process CPU time per wall-clock second (in %) of each phase, and
// each emulator phase against the bare loop (goal: within 1.10x). The window
// keeps its debounced save of memory.bin in place; with nothing changed its
// timer never runs, and the run reports the saves it saw while measuring
// (none).

#include "BenchMain.h"
#include "firmware/Kv5Controller.h"
#include "frontend/qt/QtEventHost.h"
#include "frontend/window/KeyButton.h"
#include "frontend/window/frmKv5.h"
#include "storage/MemorySaver.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
    MsgResult messageBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& caption) override
    {
        return m_qt.messageBox(text, buttons, icon, caption);
    }
    int choiceBox(const QString& text, const QStringList& buttons, MsgIcon icon, const QString& caption) override
    {
        return m_qt.choiceBox(text, buttons, icon, caption);
    }
    QString saveFileDialog(const QString& caption, const QString& startPath, const QString& filter) override
    {
        return m_qt.saveFileDialog(caption, startPath, filter);
    }
    void endProgram(int) override { throw MeasurementDone{}; }

private:
    QtEventHost m_qt;
};

void SendMouse(QWidget& key, QEvent::Type type)
{
    const QPointF centre = QRectF(key.rect()).center();
    QMouseEvent event(type, centre, key.mapToGlobal(centre), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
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

// One screen's measured phase, and the key presses that lead to it from the
// previous one.
struct Press {
    std::chrono::milliseconds at; // from the start of the navigation
    int key;
    QEvent::Type type;
};
struct Phase {
    const char* name;
    std::int32_t state; // lState that the presses must reach
    std::vector<Press> presses;
};

// A1, then B1 and B2 (key 1 short, then long); B3 after the pair's program
// is set to 1 (key 3) and key 1 is held; B4 with key 1 held again. The
// navigation lasts 2.5 s, so that the debounced save of the program change
// is over before B3's phase begins.
const std::vector<Phase>& Phases()
{
    using std::chrono::milliseconds;
    constexpr auto press = QEvent::MouseButtonPress;
    constexpr auto release = QEvent::MouseButtonRelease;
    static const std::vector<Phase> phases{
        {"A1", Kv5Controller::A1, {}},
        {"B2",
         Kv5Controller::B2,
         {{milliseconds(0), 1, press},
          {milliseconds(50), 1, release},
          {milliseconds(300), 1, press},
          {milliseconds(1500), 1, release}}},
        {"B3",
         Kv5Controller::B3,
         {{milliseconds(0), 3, press},
          {milliseconds(50), 3, release},
          {milliseconds(300), 1, press},
          {milliseconds(1500), 1, release}}},
        {"B4", Kv5Controller::B4, {{milliseconds(0), 1, press}, {milliseconds(1200), 1, release}}},
    };
    return phases;
}

constexpr std::chrono::milliseconds kNavigation{2500};

struct EmulatorFigures {
    std::vector<double> percent; // by phase
    QString unreached;           // the first phase whose screen was not reached
    int savesWhileMeasured = 0;
};

// Runs the emulator: a warm-up on A1, then each phase: its presses, and 3 s
// of measurement on the screen they reached.
EmulatorFigures EmulatorPercent()
{
    WatchedHost host;
    frmKv5 form(host);
    EmulatorFigures figures;
    CpuMeter meter;
    meter.start();
    const auto& phases = Phases();
    enum class Step { WarmUp, Navigate, Measure } step = Step::WarmUp;
    std::size_t phase = 0;
    std::size_t presses = 0;
    int savesAtStart = 0;
    Clock::time_point navigationStart;
    host.onPump = [&] {
        switch (step) {
        case Step::WarmUp:
            if (meter.elapsed() >= kWarmUp) {
                step = Step::Navigate;
                navigationStart = Clock::now();
            }
            break;
        case Step::Navigate: {
            const auto& script = phases[phase].presses;
            const auto since = Clock::now() - navigationStart;
            if (presses < script.size() && since >= script[presses].at) {
                SendMouse(form.cmdT(script[presses].key), script[presses].type);
                ++presses;
            }
            if (presses == script.size() && (script.empty() || since >= kNavigation)) {
                if (form.Controller().lState != phases[phase].state && figures.unreached.isEmpty())
                    figures.unreached = QString::fromLatin1(phases[phase].name);
                savesAtStart = form.Saver().saveCount();
                step = Step::Measure;
                meter.start();
            }
            break;
        }
        case Step::Measure:
            if (meter.elapsed() >= kPhase) {
                figures.percent.push_back(meter.percent());
                figures.savesWhileMeasured += form.Saver().saveCount() - savesAtStart;
                if (++phase == phases.size())
                    throw MeasurementDone{};
                presses = 0;
                step = Step::Navigate;
                navigationStart = Clock::now();
            }
            break;
        }
    };
    try {
        form.Form_Load();
    } catch (const MeasurementDone&) {}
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
        if (!emulator.unreached.isEmpty()) {
            const std::string error = "the presses did not reach screen " + emulator.unreached.toStdString();
            state.SkipWithError(error.c_str());
        }
        state.counters["bare_cpu_pct"] = bare;
        std::printf("idle CPU: bare loop %.2f %%", bare);
        for (std::size_t i = 0; i < emulator.percent.size(); ++i) {
            const std::string name = Phases()[i].name;
            state.counters[name + "_cpu_pct"] = emulator.percent[i];
            state.counters[name + "_vs_bare"] = emulator.percent[i] / bare;
            std::printf(", %s %.2f %% (%.2fx)", name.c_str(), emulator.percent[i], emulator.percent[i] / bare);
        }
        // Saves during the measured phases: none is due, since nothing changes.
        state.counters["saves_while_measured"] = emulator.savesWhileMeasured;
        std::printf("; %d saves while measured; goal 1.10x\n", emulator.savesWhileMeasured);
    }
    QDir::setCurrent(old);
}

BENCHMARK(BM_IdleCpuAgainstBareLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace kv5

int main(int argc, char** argv) { return kv5::bench::RunWithQt(argc, argv); }
