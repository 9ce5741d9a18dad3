// Opens the schedule editor beside the emulator window on whatever screen
// the platform gives (the tests configure Qt's offscreen screens and scale
// factor) and prints the geometry that matters, one "name x y w h" a line,
// in the screen's logical pixels.
//
//   editor_geometry_probe UNIT_X UNIT_Y [wm]
//
// KV5_PROBE_SCREENSHOT=FILE saves a picture of the screen at the end.
//
// With "wm" a window manager is expected: the geometry is read once it has
// framed both windows. Then an import that fails shows its errors, and the
// editor's frame is printed again as "grown".

#include "frontend/editor/ScheduleEditor.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "frontend/window/frmKv5.h"
#include "host/VirtualHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

void Print(const char* name, const QRect& r)
{
    std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    kv5::VirtualEventHost host;
    kv5::frmKv5 form(host);
    form.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    const bool wm = argc == 4 && QByteArray(argv[3]) == "wm";
    // Until `done`, or a deadline that fails the probe.
    const auto waitFor = [](const char* what, const auto& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 20000) {
                std::fprintf(stderr, "never %s\n", what);
                std::exit(3);
            }
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    // The window's place as the display has it, settled: the same over a
    // round trip to the server and back.
    const auto settle = [&](QWidget& w) {
        waitFor("exposed", [&] { return w.windowHandle() && w.windowHandle()->isExposed(); });
        if (wm)
            waitFor("framed", [&] { return w.frameGeometry() != w.geometry(); });
        for (QRect last; last != w.frameGeometry();) {
            last = w.frameGeometry();
            QApplication::sync();
            QApplication::processEvents();
        }
    };
    // The names of the days and rooms, as the start-up makes them (the
    // memory file is memory.bin in the working directory).
    form.Unit().startUp();
    form.show();
    settle(form);
    form.OpenScheduleEditor();
    kv5::ScheduleEditor& editor = *form.scheduleEditor();
    settle(editor);
    settle(form);
    Print("available", form.screen()->availableGeometry());
    Print("unit", form.frameGeometry());
    Print("lcd", QRect(form.LCD().mapToGlobal(QPoint(0, 0)), form.LCD().size()));
    Print("editor", editor.frameGeometry());
    Print("minimum", QRect(QPoint(0, 0), editor.minimumSizeHint()));
    Print("hint", QRect(QPoint(0, 0), editor.sizeHint()));
    Print("usable", QRect(QPoint(0, 0), editor.sizeWithoutScrolling()));
    const QListView& programs = editor.programList();
    std::printf("programs %d\n", programs.viewport()->height() / std::max(1, programs.sizeHintForRow(0)));
    const auto* messages = editor.findChild<QPlainTextEdit*>();
    std::printf("messages %d\n", messages && messages->isVisible() ? 1 : 0);
    Print("kept", QRect(form.Frame1().mapToGlobal(QPoint(0, 0)), form.Frame1().size())
                      | QRect(form.cmdReset().mapToGlobal(QPoint(0, 0)), form.cmdReset().size()));
    const QTableView& slotTable = editor.slotTable();
    // The slots in view whole, without scrolling.
    int wholeSlots = 0;
    for (int row = 0; row < slotTable.model()->rowCount(); ++row)
        if (slotTable.rowViewportPosition(row) >= 0
            && slotTable.rowViewportPosition(row) + slotTable.rowHeight(row) <= slotTable.viewport()->height())
            ++wholeSlots;
    std::printf("slots %d\n", wholeSlots);
    // The day headers cut short: narrower than their text needs.
    const QHeaderView& days = *editor.assignmentTable().horizontalHeader();
    int clipped = 0;
    for (int day = 0; day < days.count(); ++day)
        clipped += days.sectionSize(day) < days.sectionSizeHint(day) ? 1 : 0;
    std::printf("clipped %d\n", clipped);

    // Errors shown make the editor want more room.
    QFile broken(QStringLiteral("broken.csv"));
    if (!broken.open(QIODevice::WriteOnly) || broken.write("one\ntwo\nthree\nfour\nfive\n") <= 0)
        return 4;
    broken.close();
    editor.importFile(broken.fileName());
    settle(editor);
    Print("grown", editor.frameGeometry());
    // A picture of the screen, to look at.
    if (const QByteArray shot = qgetenv("KV5_PROBE_SCREENSHOT"); !shot.isEmpty())
        form.screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    std::printf("shown %d\n", messages && messages->isVisible() ? 1 : 0);
    return 0;
}
