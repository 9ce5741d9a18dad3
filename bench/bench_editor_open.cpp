// The schedule editor's two costs a user feels: opening it on a full memory
// (every room assigned, every slot of every program in use), and one edit
// including the unit's redraw of the running screen (B3) on the LCD.
// Goals: opening at most 50 ms, an edit with its redraw at most 5 ms.
//
// Run: bench/bench_editor_open. The lines after the table compare each
// figure with its goal.

#include "BenchMain.h"
#include "firmware/Kv5Controller.h"
#include "firmware/LiveUnit.h"
#include "frontend/editor/ScheduleEditor.h"
#include "host/VirtualHost.h"
#include "lcd/LcdModel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace kv5 {
namespace {

ProgramMemory FullMemory()
{
    ProgramMemory m;
    for (int room = 1; room <= kRooms; ++room)
        for (int day = 1; day <= kDays; ++day)
            m.lAssignment(room, day) = (room - 1) * kDays + day;
    for (int p = 1; p <= kPrograms; ++p)
        for (int s = 1; s <= kSlotsPerProgram; ++s)
            m.tSlots(p, s) = TimeSlot{std::uint8_t(s * 2), std::uint8_t(p % 60), std::int16_t(15 + s), True16};
    return m;
}

void BM_OpenEditorOnFullMemory(benchmark::State& state)
{
    VirtualEventHost host;
    LiveUnit unit(host, FullMemory());
    unit.startUp();
    for (auto _ : state) {
        ScheduleEditor editor(unit);
        editor.show();
        QApplication::processEvents(); // layout and the first paint
        benchmark::DoNotOptimize(editor.grab());
    }
}
BENCHMARK(BM_OpenEditorOnFullMemory)->Unit(benchmark::kMillisecond);

// The editor open beside the unit on B3; each edit sets the selected slot's
// temperature, and one firmware pass redraws rows 4 and 5 and the editor
// repaints its tables.
void BM_EditWithRedraw(benchmark::State& state)
{
    VirtualEventHost host;
    LiveUnit unit(host, FullMemory());
    unit.startUp();
    Kv5Controller& ctl = unit.controller();
    ctl.bRefresh = False16;
    ctl.lProgram = 12;
    ctl.lSlot = 3;
    ctl.lState = Kv5Controller::B3;
    ctl.StartScreen();
    ScheduleEditor editor(unit);
    editor.selectProgram(12);
    editor.show();
    QApplication::processEvents();
    int t = 0;
    for (auto _ : state) {
        TimeSlot slot = ctl.tSlots(12, 3);
        slot.Temperature = std::int16_t(t++ % 51);
        editor.document().setSlot(12, 3, slot);
        if (!ctl.RunPass())
            state.SkipWithError("the screen was left");
    }
    if (!unit.lcd().RowText(5).contains(QStringLiteral("Teplota")))
        state.SkipWithError("B3 did not redraw");
}
BENCHMARK(BM_EditWithRedraw)->Unit(benchmark::kMicrosecond);

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_ms[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, goalMs] :
             {std::pair{"BM_OpenEditorOnFullMemory", 50.0}, std::pair{"BM_EditWithRedraw", 5.0}})
            if (const auto it = m_ms.find(name); it != m_ms.end())
                std::printf("%s: %.3f ms (goal at most %.0f ms: %s)\n", name, it->second, goalMs,
                            it->second <= goalMs ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace
} // namespace kv5

int main(int argc, char** argv)
{
    kv5::GoalReporter reporter;
    return kv5::bench::RunWithQt(argc, argv, &reporter);
}
