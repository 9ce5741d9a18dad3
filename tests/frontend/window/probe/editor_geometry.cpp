// Opens the schedule editor beside the emulator window on whatever screen
// the platform gives (the tests configure Qt's offscreen screens and scale
// factor) and prints the geometry that matters, one "name x y w h" a line,
// in the screen's logical pixels.
//
//   editor_geometry_probe UNIT_X UNIT_Y

#include "frontend/editor/ScheduleEditor.h"
#include "frontend/window/frmKv5.h"
#include "host/VirtualHost.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>

#include <cstdio>

namespace {

void Print(const char* name, const QRect& r)
{
    std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    kv5::VirtualEventHost host;
    kv5::frmKv5 form(host);
    form.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    form.show();
    QApplication::processEvents();
    form.OpenScheduleEditor();
    QApplication::processEvents();
    kv5::ScheduleEditor& editor = *form.scheduleEditor();
    Print("available", form.screen()->availableGeometry());
    Print("unit", form.frameGeometry());
    Print("lcd", QRect(form.LCD().mapToGlobal(QPoint(0, 0)), form.LCD().size()));
    Print("editor", editor.frameGeometry());
    Print("minimum", QRect(QPoint(0, 0), editor.minimumSizeHint()));
    const QListView& programs = editor.programList();
    std::printf("programs %d\n", programs.viewport()->height() / std::max(1, programs.sizeHintForRow(0)));
    const auto* messages = editor.findChild<QPlainTextEdit*>();
    std::printf("messages %d\n", messages && messages->isVisible() ? 1 : 0);
    return 0;
}
