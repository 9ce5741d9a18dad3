// The editor's "Týden" chart beside a running firmware session: a click on a
// day selects its cell and program, the chart follows edits made in the
// editor and with the unit's keys, hovers tell a slot's start, and the chart
// exports and prints.

#include "firmware/ControllerSession.h"
#include "frontend/editor/EditorInput.h"
#include "frontend/editor/ScheduleEditor.h"
#include "frontend/editor/ScheduleModels.h"
#include "frontend/editor/WeekChartView.h"
#include "memory/WeekProfile.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QListView>
#include <QPrinter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>

namespace kv5::testing {
namespace {

// Checks what the week chart holds, shows and writes out while the editor window and the firmware
// work on the same controller memory. The fixture stores program 7, gives it to room 3 on day 5,
// refreshes the document and brings the chart's tab to the front, so each test starts from a
// visible chart. Tests act through clicks, typed text, unit keys or direct calls, then read the
// result from the chart's day profiles, the tables or exported files. Values written straight into
// memory are followed by a document refresh, and unit keys are played by RunUntil on the virtual
// clock.
class EditorChartTest : public ControllerSession {
protected:
    EditorChartTest()
    {
        ctl.lAssignment(3, 5) = 7;
        ctl.tSlots(7, 1) = TimeSlot{6, 0, 21, True16};
        ctl.tSlots(7, 2) = TimeSlot{22, 0, 17, True16};
        editor.document().refresh();
        editor.resize(1000, 620);
        editor.show();
        QApplication::setActiveWindow(&editor);
        tabs = editor.findChild<QTabWidget*>();
        EXPECT_NE(tabs, nullptr);
        // The tab is found by its title, so its position is free to change. The null check sits in
        // the loop condition because EXPECT_NE reports a failure but lets the constructor go on.
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("Týden"))
                tabs->setCurrentIndex(i);
        // Showing the window and switching tabs leave layout events pending. They have to run
        // before a test asks for chart coordinates or a grabbed image.
        QApplication::processEvents();
    }

    QPoint CellCentre(int room, int day) const
    {
        return chart.chart().cellRect(chart.chartArea(), {room, day}).center().toPoint();
    }
    // Days count from 1 at Monday while the week is indexed from 0, so day 5, Friday, reads
    // element 4.
    const DayProfile& Day(int room, int day) const { return chart.chart().week(room)[day - 1]; }

    ScheduleEditor editor{unit};
    WeekChartView& chart = editor.weekChart();
    QTabWidget* tabs = nullptr;
};

TEST_F(EditorChartTest, TheChartIsShownAsTheTydenTab)
{
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->currentWidget()->isAncestorOf(&chart));
    EXPECT_TRUE(chart.isVisible());
    EXPECT_GE(chart.width(), chart.minimumSizeHint().width());
    EXPECT_GE(chart.height(), chart.minimumSizeHint().height());
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("Graf týdne"));
    EXPECT_EQ(Day(3, 5).steps.size(), 2u) << "06:00 and 22:00; Thursday has no program to carry over";
}

TEST_F(EditorChartTest, ClickingADaySelectsItsCellAndItsProgram)
{
    QTest::mouseClick(&chart, Qt::LeftButton, {}, CellCentre(3, 5));
    const QModelIndex current = editor.assignmentTable().currentIndex();
    // Rooms and days count from 1, rows and columns from 0: room 3, day 5 is row 2, column 4, and
    // program 7 is row 6 of the list.
    EXPECT_EQ(current.row(), 2);
    EXPECT_EQ(current.column(), 4);
    EXPECT_TRUE(editor.assignmentTable().selectionModel()->isSelected(current));
    EXPECT_EQ(editor.programList().currentIndex().row(), 6);
    EXPECT_EQ(editor.selectedProgram(), 7);
    EXPECT_EQ(chart.chart().selectedCell(), (ChartCell{3, 5}));

    // A day without a program selects its cell and leaves the program chosen.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, CellCentre(8, 2));
    EXPECT_EQ(editor.assignmentTable().currentIndex().row(), 7);
    EXPECT_EQ(editor.assignmentTable().currentIndex().column(), 1);
    EXPECT_EQ(editor.selectedProgram(), 7);
    EXPECT_EQ(chart.chart().selectedCell(), (ChartCell{8, 2}));

    // The table's own selection frames the chart's cell too.
    editor.assignmentTable().setCurrentIndex(editor.assignmentTable().model()->index(0, 6));
    EXPECT_EQ(chart.chart().selectedCell(), (ChartCell{1, 7}));
}

TEST_F(EditorChartTest, TheChartFollowsEditsInTheEditorAtOnce)
{
    const QImage before = chart.grab().toImage();
    TypeInto(editor.assignmentTable(), editor.assignmentTable().model()->index(3, 0), QStringLiteral("7"));
    ASSERT_EQ(ctl.lAssignment(4, 1), 7);
    EXPECT_EQ(Day(4, 1).steps.size(), 2u) << "06:00 and 22:00; Sunday has no program to carry over";
    EXPECT_NE(chart.grab().toImage(), before) << "redrawn";

    editor.selectProgram(7);
    // Row 0 means slot 1 of whichever program the slot table shows, hence the selection of program
    // 7 first. Room 3 on Friday and room 4 on Monday both use that program, so one edit has to
    // change both days.
    TypeInto(editor.slotTable(), editor.slotTable().model()->index(0, SlotModel::TemperatureColumn),
             QStringLiteral("23"));
    EXPECT_EQ(Day(3, 5).steps[0].temperature, 23);
    EXPECT_EQ(Day(4, 1).steps[0].temperature, 23);

    // The last step on the undo stack is the temperature, so one undo brings 23 back to 21.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Day(3, 5).steps[0].temperature, 21) << "undo";
}

TEST_F(EditorChartTest, TheChartFollowsTheUnitsKeys)
{
    // B2: PROGRAM +1 for room 1, Monday; then B3: slot 1 used, TEPLOTA +1.
    const std::int64_t assigned = Keys("s1 l1 s3");
    const std::int64_t used = Keys("l1 s2 s3", assigned);
    std::optional<DayProfile> afterAssignment;
    // RunUntil below plays both groups of keys in one go. A copy taken by a callback between them
    // shows the day after the assignment but before slot 1 is used; the optional stays empty if
    // the callback never ran.
    host.at(assigned + 150, [&] { afterAssignment = Day(1, 1); });
    RunUntil(used + 150);
    ASSERT_TRUE(afterAssignment);
    EXPECT_EQ(afterAssignment->program, 1);
    EXPECT_FALSE(afterAssignment->hasProgram()) << "program 1 has no used slot yet";
    ASSERT_EQ(ctl.tSlots(1, 1), (TimeSlot{0, 0, 1, True16}));
    const std::vector<TemperatureStep> expected{{0, 1, 1, 1, false, false}};
    EXPECT_EQ(Day(1, 1).steps, expected);
}

TEST_F(EditorChartTest, HoverOnASlotsStartShowsItsTime)
{
    const QRectF area = chart.chartArea();
    // The point lies on slot 2's start: 22 * 60 = 1320 minutes into day 5, at 17 degrees in room
    // 3's row. The casts drop the fraction of a pixel.
    const QPoint start(int(chart.chart().xAt(area, 5, 22 * 60)), int(chart.chart().yAt(area, 3, 17)));
    EXPECT_EQ(chart.toolTipAt(start), QStringLiteral("Místnost 3, Patek 22:00 – 17 °C (program 7, úsek 2)"));
    EXPECT_EQ(chart.toolTipAt(CellCentre(5, 5)), WeekChart::ruleText());

    QHelpEvent hover(QEvent::ToolTip, start, chart.mapToGlobal(start));
    QApplication::sendEvent(&chart, &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Místnost 3, Patek 22:00 – 17 °C (program 7, úsek 2)"));
    QToolTip::hideText();
}

TEST_F(EditorChartTest, ExportWritesTheChartAsSvgOrPng)
{
    ASSERT_TRUE(editor.exportChart(dir.file(QStringLiteral("week.svg")))) << editor.messages().toStdString();
    const QByteArray svg = dir.read(QStringLiteral("week.svg"));
    EXPECT_TRUE(svg.contains("<svg")) << svg.left(100).toStdString();
    EXPECT_TRUE(svg.contains("Místnost 8")) << "every room, whatever the view shows";

    ASSERT_TRUE(editor.exportChart(dir.file(QStringLiteral("week.PNG")))) << editor.messages().toStdString();
    QImage png;
    ASSERT_TRUE(png.loadFromData(dir.read(QStringLiteral("week.PNG")), "PNG"));
    // A chart built afresh over the same memory gives the expected size, so the image must not
    // depend on how large the window happens to be.
    EXPECT_EQ(png.size(), WeekChart(ctl.memory).preferredSize());

    EXPECT_FALSE(editor.exportChart(dir.file(QStringLiteral("week.txt"))));
    EXPECT_TRUE(editor.messages().contains(QStringLiteral(".svg"))) << editor.messages().toStdString();
    EXPECT_FALSE(editor.exportChart(dir.file(QStringLiteral("no/such/dir/week.svg"))));
    // Both refused exports must leave nothing behind: only the two good files may be listed.
    EXPECT_EQ(dir.entries(), (QStringList{"week.PNG", "week.svg"}));
}

TEST_F(EditorChartTest, PrintingDrawsTheChartOnAPage)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.file(QStringLiteral("week.pdf")));
    editor.printChart(printer);
    const QByteArray pdf = dir.read(QStringLiteral("week.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_GT(pdf.size(), 10000) << "a page with the chart, not an empty one";
}

// The "now" line and the rooms' setpoints beside the chart follow the unit's
// clock and give, for every room, the step that the chart draws there.
TEST_F(EditorChartTest, NowShowsWhatTheChartGivesEachRoomAtTheUnitsClock)
{
    ctl.lAssignment(3, 6) = 7; // Saturday: the same program, its first slot at 06:00
    ctl.lAssignment(1, 1) = 7;
    editor.document().refresh();
    struct Case {
        QDate date;
        QTime time;
    };
    // 2024-01-05 is a Friday.
    for (const Case& c : {Case{{2024, 1, 5}, {5, 59}}, Case{{2024, 1, 5}, {6, 0}}, Case{{2024, 1, 5}, {21, 59, 30}},
                          Case{{2024, 1, 5}, {22, 0}}, Case{{2024, 1, 6}, {0, 30}}, Case{{2024, 1, 6}, {6, 1}},
                          Case{{2024, 1, 4}, {23, 59}}, Case{{2024, 1, 1}, {12, 0}}, Case{{2024, 1, 7}, {3, 0}}}) {
        host.setLocalDateTime(QDateTime(c.date, c.time));
        editor.updateNow();
        const int day = c.date.dayOfWeek();
        // Seconds are dropped: 21:59:30 is 21 * 60 + 59 = 1319, still in the 06:00 slot, while
        // 22:00 is 1320 and starts the next.
        const int minute = c.time.hour() * 60 + c.time.minute();
        SCOPED_TRACE(QDateTime(c.date, c.time).toString().toStdString());
        ASSERT_EQ(chart.now(), (WeekChartView::Moment{day, minute}));
        const QStringList lines = editor.nowText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 1 + kRooms) << editor.nowText().toStdString();
        EXPECT_TRUE(lines[0].endsWith(QDateTime(c.date, c.time).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        for (int room = 1; room <= kRooms; ++room) {
            // The expected step comes from the chart's own week, so this proves that text and
            // chart agree; the fixed temperatures after the loop pin the values themselves.
            const std::optional<TemperatureStep> step = StepAt(chart.chart().week(room), day, minute);
            const QString head = QStringLiteral("místnost %1  ").arg(room);
            const QString& line = lines[room];
            EXPECT_TRUE(
                line.startsWith(head + (step ? QStringLiteral("%1 °C").arg(step->temperature) : QStringLiteral("–"))))
                << line.toStdString();
        }
    }
    // The rooms of the case at 22:00 differ from those at 06:00: the lines follow the clock.
    host.setLocalDateTime(QDateTime(QDate(2024, 1, 5), QTime(6, 0)));
    editor.updateNow();
    const QString morning = editor.nowText();
    host.setLocalDateTime(QDateTime(QDate(2024, 1, 5), QTime(22, 0)));
    editor.updateNow();
    EXPECT_NE(editor.nowText(), morning);
    EXPECT_TRUE(editor.nowText().contains(QStringLiteral("místnost 3  17 °C")));
    EXPECT_TRUE(morning.contains(QStringLiteral("místnost 3  21 °C")));
}

} // namespace
} // namespace kv5::testing
