#pragma once
// The schedule editor: a window beside the emulator with every room, day,
// program and slot of the unit's memory in tables, edited in place, with one
// undo history. Every edit goes straight into the unit's memory; changes the
// unit's keys make show in the tables at once.

#include "frontend/editor/ScheduleDocument.h"

#include <QWidget>


class QLabel;
class QListView;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableView;

namespace kv5 {

class AssignmentModel;
class Kv5Unit;
class ProgramListModel;
class SlotModel;
class WeekChartView;

class ScheduleEditor final : public QWidget {
    Q_OBJECT
public:
    // An editor of the unit's memory: its edits go through the unit, and it
    // hears of every change the unit's keys make. `unit` must outlive it.
    explicit ScheduleEditor(Kv5Unit& unit, QWidget* parent = nullptr);
    ~ScheduleEditor() override;

    ScheduleDocument& document() { return m_document; }

    // Shows the program's slots in the slot table and selects it in the chooser.
    void selectProgram(int program);
    int selectedProgram() const;

    // Reads a memory document (JSON or CSV, told apart by its content) into
    // the memory as one undo step; on any error the memory stays as it was
    // and every error shows in the message area, as `kv5 memory import`
    // gives them.
    bool importFile(const QString& path);
    // Writes the memory as a JSON or CSV document, as `kv5 memory export`.
    bool exportFile(const QString& path, bool csv);
    QString messages() const;
    // Writes the week chart as an SVG or PNG file, told apart by the name's
    // ending, as `kv5 memory chart` draws it.
    bool exportChart(const QString& path);
    // Prints the week chart on one page of `printer`.
    void printChart(QPrinter& printer);

    // Commits the value typed into a cell that is being edited, as Enter
    // would, when it is a valid value: before the editor or the emulator
    // closes, on a shutdown signal and when the display goes away, so that
    // what is typed reaches the memory before its final save.
    void commitEditing();

    QTableView& assignmentTable() { return *m_assignments; }
    QListView& programList() { return *m_programs; }
    QTableView& slotTable() { return *m_slots; }
    WeekChartView& weekChart() { return *m_chart; }
    // What each room gets at the unit's clock, as `kv5 memory now` prints
    // it, beside the week chart; read again every second and after each
    // change of the memory.
    QString nowText() const;
    void updateNow();
    // Room for every slot of a program and a week of assignments; the
    // minimum is far smaller: the tables scroll on a small screen.
    QSize sizeHint() const override;
    // The smallest size at which nothing but the tables scrolls; smaller
    // still, the whole editor scrolls.
    QSize sizeWithoutScrolling() const;

signals:
    // The editor changed the unit's memory.
    void edited();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    QWidget* buildAssignments();
    QWidget* buildPrograms();
    void copyProgram();
    void clearProgram();
    void askImport();
    void askExport();
    void askPrintChart();
    void askExportChart();
    bool writeFile(const QString& path, const QByteArray& bytes);
    void showMessages(const QStringList& lines);

    ScheduleDocument m_document;
    AssignmentModel* m_assignmentModel;
    ProgramListModel* m_programModel;
    SlotModel* m_slotModel;
    QTableView* m_assignments = nullptr;
    WeekChartView* m_chart = nullptr;
    QListView* m_programs = nullptr;
    QTableView* m_slots = nullptr;
    QLabel* m_slotTitle = nullptr;
    QSpinBox* m_copyTarget = nullptr;
    QPlainTextEdit* m_messages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr; // everything, inside m_scroll
    int m_slotsHeight = 0;        // the slot table with all eight slots in view
    QLabel* m_now = nullptr;
    Kv5Unit& m_unit;
    int m_listener = 0; // the unit's memory listener that refreshes the tables
};

} // namespace kv5
