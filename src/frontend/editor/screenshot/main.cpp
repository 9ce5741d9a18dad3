// Renders the schedule editor with a sample week for two rooms into a PNG,
// on whatever platform Qt runs (scripts/editor-screenshot.sh uses offscreen).
//   editor_screenshot OUT.png

#include "firmware/LiveUnit.h"
#include "frontend/editor/ScheduleEditor.h"
#include "frontend/qt/QtEventHost.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: editor_screenshot OUT.png\n", stderr);
        return 2;
    }
    kv5::ProgramMemory memory;
    // Room 1 runs program 1 on workdays and program 2 at the weekend; room 2
    // runs program 2 all week.
    for (int day = 1; day <= kv5::kDays; ++day) {
        memory.lAssignment(1, day) = day <= 5 ? 1 : 2;
        memory.lAssignment(2, day) = 2;
    }
    const kv5::TimeSlot workday[] = {{6, 0, 21, kv5::True16}, {8, 0, 17, kv5::True16}, {16, 30, 21, kv5::True16}};
    const kv5::TimeSlot weekend[] = {{7, 30, 22, kv5::True16}, {12, 0, 21, kv5::True16}, {22, 0, 18, kv5::True16}};
    for (int s = 0; s < 3; ++s) {
        memory.tSlots(1, s + 1) = workday[s];
        memory.tSlots(2, s + 1) = weekend[s];
    }
    kv5::QtEventHost host;
    kv5::LiveUnit unit(host, memory);
    unit.startUp();
    kv5::ScheduleEditor editor(unit);
    editor.selectProgram(1);
    editor.show();
    QApplication::processEvents();
    if (!editor.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "editor_screenshot: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
