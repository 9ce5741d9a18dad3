/*
 * Builds and runs the window that shows the unit's memory as tables and a week chart. A typed
 * value passes from a view through its delegate and model to m_document, which hands the edit to
 * the unit; when the document reports changed(), the models, the chart and the current
 * temperatures are brought up to date. Changes made with the unit's keys enter the same path
 * through the memory listener and refresh(). The program on view is kept in m_slotModel, and
 * selectProgram() brings chooser, title and copy target into line with it. The tables must be
 * built before selectProgram(), sizeHint() or the chart's connections touch them.
 */
#include "frontend/editor/ScheduleEditor.h"

#include "firmware/Kv5Unit.h"

#include "base/TextInput.h"
#include "document/MemoryDocument.h"
#include "frontend/editor/ScheduleDelegate.h"
#include "frontend/editor/ScheduleModels.h"
#include "frontend/editor/WeekChartView.h"
#include "frontend/qt/FileDialogs.h"
#include "memory/MemoryFile.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv5 {

namespace {

// The programs the chooser shows without scrolling, and the editor's width
// when the screen has the room.
constexpr int kVisiblePrograms = 10;
constexpr int kPreferredWidth = 920;

// The column does not matter here: all columns are days, and their cells hold program numbers.
ScheduleDelegate::Kind AssignmentKind(int) { return ScheduleDelegate::Kind::Program; }

// The used column falls into the temperature branch as well, but SlotModel::flags() gives it a
// checkbox and not the editable flag, so no cell editor opens there.
ScheduleDelegate::Kind SlotKind(int column)
{
    return column == SlotModel::StartColumn ? ScheduleDelegate::Kind::Start : ScheduleDelegate::Kind::Temperature;
}

// Settings shared by the assignment and slot tables. The model is not owned by the view; the
// models are children of the editor and outlast both tables.
QTableView* NewTable(QAbstractItemModel* model, const QString& name, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setAccessibleName(name);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table for the next widget, so keyboard users are not caught in the cells; the
    // arrow keys move between them.
    table->setTabKeyNavigation(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Fixed rows stay at defaultSectionSize(), which the height sums in buildPrograms() and
    // sizeHint() multiply by the number of rows.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    return table;
}

// The accessible name is given apart from the label because the label alone can be too short:
// "Kopírovat" does not say what is copied.
QPushButton* NewButton(const QString& text, const QString& accessible, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(accessible);
    return button;
}

} // namespace

// The initialisers run in the order the header declares the members: the document first, then the
// models that refer to it, and the memory listener last, when the refresh() it calls has a
// finished document to work on.
ScheduleEditor::ScheduleEditor(Kv5Unit& unit, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_document(unit.memory(), unit.dayNames(),
                 [&unit](const std::function<void(ProgramMemory&)>& edit) { unit.changeMemory(edit); }),
      m_assignmentModel(new AssignmentModel(m_document, this)), m_programModel(new ProgramListModel(m_document, this)),
      m_slotModel(new SlotModel(m_document, this)), m_unit(unit),
      m_listener(unit.addMemoryListener([this] { m_document.refresh(); }))
{
    setWindowTitle(QStringLiteral("Programy – Řídící jednotka KV5"));
    setAccessibleName(windowTitle());

    // Everything in a scroll area: on a screen smaller than the editor's
    // content the window can still be made small, beside the unit, and scrolls.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content grows with the window down to its own minimum size; below that the scroll bars
    // appear.
    m_scroll->setWidgetResizable(true);
    m_content = new QWidget(m_scroll);
    outer->addWidget(m_scroll);
    auto* layout = new QVBoxLayout(m_content);
    auto* tables = new QHBoxLayout;
    tables->addWidget(buildAssignments(), 3);
    tables->addWidget(buildPrograms(), 2);
    layout->addLayout(tables);
    m_messages = new QPlainTextEdit(this);
    m_messages->setReadOnly(true);
    m_messages->setMaximumHeight(64);
    m_messages->setAccessibleName(tr("Zprávy"));
    m_messages->setPlaceholderText(tr("Zde se ukáží chyby importu."));
    // It takes no room until there is something to say.
    m_messages->hide();
    layout->addWidget(m_messages);
    // Needs the layout of m_content, because the button bar is inserted at its top.
    buildActions();
    // Set after the content has its layout, as QScrollArea asks; a layout added later would leave
    // the content unseen unless it were shown explicitly.
    m_scroll->setWidget(m_content);

    connect(&m_document, &ScheduleDocument::edited, this, &ScheduleEditor::edited);
    // Selecting the same program again leaves the slot model alone, as setProgram() returns early,
    // but puts chooser, title and copy target back in step. The models connected in their
    // constructors, so they hear of the change before this does.
    connect(&m_document, &ScheduleDocument::changed, this, [this] { selectProgram(selectedProgram()); });
    connect(&m_document, &ScheduleDocument::changed, m_chart, &WeekChartView::refresh);
    // Gives title, chooser and copy target their first values; the copy target becomes program 2.
    selectProgram(1);
    // Comes last because sizeHint() measures the finished content and the slot table.
    resize(sizeHint());
}

// The views ask the models, and the models the document, even while they are
// taken down; so they go before the document, which is a member and would
// otherwise die before the base class deletes the children.
ScheduleEditor::~ScheduleEditor()
{
    // The listener's lambda holds this editor, so it is removed before anything is taken down; a
    // later change of the memory then cannot reach a dead document.
    m_unit.removeMemoryListener(m_listener);
    // Direct children only: deeper widgets die with their parents, and a recursive list would
    // delete them twice. The models are no widgets and stay until the base class removes them.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Looks for an open cell editor at the current index of both tables. Where none is open, or the
// typed text is not yet acceptable, the table is passed over and the memory keeps its value.
void ScheduleEditor::commitEditing()
{
    for (QTableView* table : {m_assignments, m_slots}) {
        QWidget* editor = table->indexWidget(table->currentIndex());
        if (!editor)
            continue;
        // A half-typed value (an empty cell, "6:" of a time) is not taken.
        if (const auto* box = qobject_cast<QAbstractSpinBox*>(editor); box && !box->hasAcceptableInput())
            continue;
        // Emits the signals the delegate itself sends at the end of an edit. commitData makes the
        // view store the value through the model's setData(), so it must precede closeEditor,
        // which gives the editor widget up. NoHint keeps the view from opening a neighbouring
        // cell.
        QAbstractItemDelegate* delegate = table->itemDelegateForIndex(table->currentIndex());
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// The open cell is committed before the base class handles the event, while its editor still
// exists.
void ScheduleEditor::closeEvent(QCloseEvent* event)
{
    commitEditing();
    QWidget::closeEvent(event);
}

// Makes the group with the table and the chart on two tabs, and sets m_assignments, m_chart and
// m_now. The constructor connects to m_chart afterwards, so this has to run before those
// connections.
QWidget* ScheduleEditor::buildAssignments()
{
    auto* box = new QGroupBox(tr("Přiřazení programů místnostem a dnům"), this);
    auto* layout = new QVBoxLayout(box);
    auto* views = new QTabWidget(box);
    m_assignments = NewTable(m_assignmentModel, tr("Přiřazení programů"), views);
    // A view does not own its delegate; the table is given as parent so that the delegate is
    // deleted with it.
    m_assignments->setItemDelegate(new ScheduleDelegate(AssignmentKind, m_assignments));
    m_assignments->setToolTip(tr("Program 0–%1 pro každou místnost a den; 0 (–) = bez programu").arg(kPrograms));
    // Every day's name whole: no column narrower than its name in the
    // header's own font and style; the week's table keeps room for all seven.
    QHeaderView* days = m_assignments->horizontalHeader();
    // The widest day name sets the minimum for all columns. With seven days and a widest name of
    // 70 pixels, the table asks for 490 pixels besides its row header and frame.
    int widest = 0;
    for (int day = 0; day < kDays; ++day)
        widest = std::max(widest, days->sectionSizeHint(day));
    days->setMinimumSectionSize(widest);
    m_assignments->setMinimumWidth(m_assignments->verticalHeader()->sizeHint().width() + kDays * widest
                                   + 2 * m_assignments->frameWidth());
    views->addTab(m_assignments, tr("Tabulka"));
    // The chart fills the tab, and scrolls where the tab is smaller than
    // the chart's labels need, as the tables do on a small screen.
    auto* chartArea = new QScrollArea(views);
    chartArea->setFrameShape(QFrame::NoFrame);
    chartArea->setWidgetResizable(true);
    m_chart = new WeekChartView(m_document.memory(), chartArea);
    chartArea->setWidget(m_chart);
    // Beside the chart, what each room gets at the unit's clock; the chart
    // marks the moment with a line.
    auto* week = new QWidget(views);
    auto* weekLayout = new QHBoxLayout(week);
    weekLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch gives spare width to the chart; the text beside it keeps the width it needs.
    weekLayout->addWidget(chartArea, 1);
    m_now = new QLabel(week);
    m_now->setObjectName(QStringLiteral("now"));
    m_now->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_now->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_now->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_now->setAccessibleName(tr("Teploty místností nyní"));
    weekLayout->addWidget(m_now);
    views->addTab(week, tr("Týden"));
    // The unit's clock moves on without any change of the memory, so changed() alone would leave
    // the text and the chart's line behind. One look a second shows a new minute within about a
    // second.
    auto* nowTimer = new QTimer(this);
    connect(nowTimer, &QTimer::timeout, this, &ScheduleEditor::updateNow);
    nowTimer->start(1000);
    connect(&m_document, &ScheduleDocument::changed, this, &ScheduleEditor::updateNow);
    // The first reading comes after both m_now and m_chart are set, since updateNow() writes to
    // both.
    updateNow();
    layout->addWidget(views);
    // The program of the chosen cell opens in the slot table, and the chart
    // frames the cell.
    connect(m_assignments->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Model rows and columns count from 0, rooms and days from 1: row 2, column 0 is
                // room 3 on day 1. An invalid index, as after a reset, takes the frame away.
                m_chart->setSelectedCell(current.isValid()
                                             ? std::optional(ChartCell{current.row() + 1, current.column() + 1})
                                             : std::nullopt);
                // An invalid index yields 0, and so does a cell without a program or with a stored
                // value out of range; in these cases the slot table keeps the program it shows.
                const int program = current.data(Qt::EditRole).toInt();
                if (program >= 1)
                    selectProgram(program);
            });
    // A click in the chart only moves the table's current cell; the connection above then frames
    // the cell and opens its program. Room 3, day 1 goes back to index(2, 0).
    connect(m_chart, &WeekChartView::cellClicked, this,
            [this](int room, int day) { m_assignments->setCurrentIndex(m_assignmentModel->index(room - 1, day - 1)); });
    // Typing a new number does not move the current cell, so currentChanged stays silent and
    // assigned() opens the program instead. A 0 is dropped by the range check in selectProgram().
    connect(m_assignmentModel, &AssignmentModel::assigned, this, &ScheduleEditor::selectProgram);
    return box;
}

// Makes the chooser, the slot table and the row for copying and clearing. It sets m_programs,
// m_slotTitle, m_slots and m_copyTarget, all of which selectProgram() uses without a null check.
QWidget* ScheduleEditor::buildPrograms()
{
    auto* box = new QGroupBox(tr("Programy"), this);
    auto* layout = new QVBoxLayout(box);
    m_programs = new QListView(box);
    m_programs->setModel(m_programModel);
    m_programs->setAccessibleName(tr("Výběr programu"));
    m_programs->setSelectionMode(QAbstractItemView::SingleSelection);
    // Ten programs in view; the list scrolls through the rest.
    m_programs->setMinimumHeight(m_programs->sizeHintForRow(0) * kVisiblePrograms + 2 * m_programs->frameWidth());
    m_programs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_programs->setFixedHeight(m_programs->minimumHeight());
    layout->addWidget(m_programs);
    // Also fires when selectProgram() moves the chooser itself; that second call finds nothing
    // left to move and ends there.
    connect(m_programs->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    selectProgram(current.row() + 1);
            });

    m_slotTitle = new QLabel(box);
    layout->addWidget(m_slotTitle);
    m_slots = NewTable(m_slotModel, tr("Časové úseky programu"), box);
    m_slots->setItemDelegate(new ScheduleDelegate(SlotKind, m_slots));
    m_slotTitle->setBuddy(m_slots);
    // All eight slots in view when the window has the room; on a small
    // screen the table scrolls.
    m_slotsHeight = m_slots->verticalHeader()->defaultSectionSize() * kSlotsPerProgram
                    + m_slots->horizontalHeader()->sizeHint().height() + 2 * m_slots->frameWidth();
    // Two rows are the least the table shrinks to. sizeHint() counts on this minimum being part of
    // the content's smallest height when it adds the other rows.
    m_slots->setMinimumHeight(m_slots->verticalHeader()->defaultSectionSize() * 2
                              + m_slots->horizontalHeader()->sizeHint().height() + 2 * m_slots->frameWidth());
    layout->addWidget(m_slots, 1);

    auto* row = new QHBoxLayout;
    auto* copyLabel = new QLabel(tr("Kopírovat do programu:"), box);
    m_copyTarget = new QSpinBox(box);
    // The range keeps the target a real program number, so copyProgram() can use the value
    // unchecked.
    m_copyTarget->setRange(1, kPrograms);
    m_copyTarget->setAccessibleName(tr("Cílový program kopie"));
    copyLabel->setBuddy(m_copyTarget);
    QPushButton* copy = NewButton(tr("Kopírovat"), tr("Kopírovat úseky do programu"), box);
    QPushButton* clear = NewButton(tr("Vymazat program"), tr("Vymazat úseky programu"), box);
    row->addWidget(copyLabel);
    row->addWidget(m_copyTarget);
    row->addWidget(copy);
    row->addStretch();
    row->addWidget(clear);
    layout->addLayout(row);
    connect(copy, &QPushButton::clicked, this, &ScheduleEditor::copyProgram);
    connect(clear, &QPushButton::clicked, this, &ScheduleEditor::clearProgram);
    return box;
}

// Creates the actions with their shortcuts and puts a button for each above the tables. The undo
// and redo actions come from the undo stack, which enables and disables them as steps come and go.
void ScheduleEditor::buildActions()
{
    QUndoStack& undo = m_document.undoStack();
    QAction* undoAction = undo.createUndoAction(this, tr("Zpět"));
    undoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    QAction* redoAction = undo.createRedoAction(this, tr("Znovu"));
    redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    auto* importAction = new QAction(tr("Importovat…"), this);
    auto* exportAction = new QAction(tr("Exportovat…"), this);
    auto* printAction = new QAction(tr("Tisk…"), this);
    printAction->setToolTip(tr("Vytisknout graf týdne"));
    auto* chartAction = new QAction(tr("Exportovat graf…"), this);
    chartAction->setToolTip(tr("Uložit graf týdne jako SVG nebo PNG"));
    connect(importAction, &QAction::triggered, this, &ScheduleEditor::askImport);
    connect(exportAction, &QAction::triggered, this, &ScheduleEditor::askExport);
    connect(printAction, &QAction::triggered, this, &ScheduleEditor::askPrintChart);
    connect(chartAction, &QAction::triggered, this, &ScheduleEditor::askExportChart);

    auto* bar = new QHBoxLayout;
    for (QAction* action : {undoAction, redoAction, importAction, exportAction, printAction, chartAction}) {
        action->setShortcutContext(Qt::WindowShortcut);
        // The action belongs to the window as well as to its button, so its shortcut works
        // wherever the focus is inside this window.
        addAction(action);
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        // The ellipsis is only a visual hint that a dialog follows, so it is left out of the name
        // a screen reader speaks.
        button->setAccessibleName(action->text().remove(QStringLiteral("…")));
        bar->addWidget(button);
        // Gaps after redo and export split the bar into undo and redo, import and export, and the
        // two chart actions.
        if (action == redoAction || action == exportAction)
            bar->addSpacing(24);
    }
    bar->addStretch();
    // The cast holds because the constructor gives m_content a QVBoxLayout; index 0 puts the bar
    // above the tables.
    static_cast<QVBoxLayout*>(m_content->layout())->insertLayout(0, bar);
}

// Numbers outside 1 to kPrograms are ignored, so callers may pass the 0 of an empty cell. The slot
// model is switched first, so that selectedProgram() already gives the new number when the
// chooser's signal comes back here.
void ScheduleEditor::selectProgram(int program)
{
    if (program < 1 || program > kPrograms)
        return;
    m_slotModel->setProgram(program);
    m_slotTitle->setText(tr("Časové úseky programu %1").arg(program));
    const QModelIndex item = m_programModel->index(program - 1);
    // Setting the index calls this method once more through currentChanged; there the index
    // already matches, which ends the recursion.
    if (m_programs->currentIndex() != item)
        m_programs->setCurrentIndex(item);
    // Offers the following program as the copy target, and program 1 after the last: 3 gives 4,
    // kPrograms gives 1.
    m_copyTarget->setValue(program == kPrograms ? 1 : program + 1);
}

int ScheduleEditor::selectedProgram() const { return m_slotModel->program(); }

// programSlots() returns the slots by value, so the source is read in full before the target is
// written. The whole copy is one undo step, and copying a program onto itself adds none.
void ScheduleEditor::copyProgram()
{
    const int from = selectedProgram();
    const int to = m_copyTarget->value();
    m_document.setProgramSlots(to, m_document.programSlots(from),
                               tr("Kopie programu %1 do programu %2").arg(from).arg(to));
}

// Writes a value-initialised set of slots through the same call as a copy, so clearing is likewise
// a single undo step.
void ScheduleEditor::clearProgram()
{
    const int program = selectedProgram();
    m_document.setProgramSlots(program, ProgramSlots{}, tr("Vymazání programu %1").arg(program));
}

// The file is read and parsed completely before replaceMemory() is called; both failure paths
// return earlier, with the memory and the undo history untouched.
bool ScheduleEditor::importFile(const QString& path)
{
    FileError error;
    const std::optional<QByteArray> text = ReadInputFile(path, kMaxInputBytes, error);
    if (!text) {
        showMessages({tr("Soubor nelze načíst: %1").arg(EscapeControls(error.text()))});
        return false;
    }
    const memdoc::ReadResult result = memdoc::ReadDocument(*text);
    if (!result.memory) {
        QStringList lines;
        // Lists all the errors the reader found, a line for each, with the bare file name instead
        // of the whole path.
        for (const memdoc::DocumentError& e : result.errors)
            lines << e.textIn(QFileInfo(path).fileName());
        showMessages(lines);
        return false;
    }
    m_document.replaceMemory(*result.memory, tr("Import %1").arg(QFileInfo(path).fileName()));
    showMessages({tr("Načteno ze souboru %1.").arg(path)});
    return true;
}

// The caller decides the format; the ending of the path is not looked at here.
bool ScheduleEditor::exportFile(const QString& path, bool csv)
{
    return writeFile(path, csv ? memdoc::ToCsv(m_document.memory()) : memdoc::ToJson(m_document.memory()));
}

bool ScheduleEditor::exportChart(const QString& path)
{
    // The format is settled first, so an ending that is not supported leaves no file behind.
    const std::optional<ChartFormat> format = ChartFormatFor(path);
    if (!format) {
        showMessages({tr("%1: graf lze uložit jen jako .svg nebo .png").arg(path)});
        return false;
    }
    return writeFile(path, WeekChartFile(WeekChart(m_document.memory()), *format));
}

// As every output: a regular file replaced whole, a FIFO or device written
// into, a link followed only where protected_symlinks would.
bool ScheduleEditor::writeFile(const QString& path, const QByteArray& bytes)
{
    // The result holds an error when writing failed and is empty on success.
    if (const auto error = WriteOutputFile(path, bytes)) {
        showMessages({tr("Soubor nelze zapsat: %1").arg(EscapeControls(error->text()))});
        return false;
    }
    showMessages({tr("Uloženo do souboru %1.").arg(path)});
    return true;
}

// The chart at least at its export size, scaled to fit the printable area
// and stretched to fill it, so its labels keep their size relative to it.
void ScheduleEditor::printChart(QPrinter& printer)
{
    const WeekChart chart(m_document.memory());
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    const QSize preferred = chart.preferredSize();
    // The smaller ratio keeps the chart inside the page. A preferred size of 1000 by 500 on a page
    // of 4000 by 3000 gives min(4, 6) = 4.
    const double scale = std::min(double(page.width()) / preferred.width(), double(page.height()) / preferred.height());
    painter.scale(scale, scale);
    // Dividing by the scale turns the page into chart units: the example gives 1000 by 750, so the
    // chart gets the extra height and the page is filled.
    chart.paint(painter, QRectF(0, 0, page.width() / scale, page.height() / scale));
}

QString ScheduleEditor::messages() const { return m_messages->toPlainText(); }

// Replaces the former messages rather than adding to them; an empty list hides the area again.
void ScheduleEditor::showMessages(const QStringList& lines)
{
    m_messages->setPlainText(lines.join(QLatin1Char('\n')));
    m_messages->setVisible(!lines.isEmpty());
}

QSize ScheduleEditor::sizeHint() const
{
    // Wide enough for the week's table, tall enough for all eight slots: the
    // smallest layout, with the slot table grown from its two rows to eight.
    const QSize least = m_content->minimumSizeHint();
    // Measured now: the rows take their height from the style once shown.
    const int allSlots = m_slots->verticalHeader()->defaultSectionSize() * kSlotsPerProgram
                         + m_slots->horizontalHeader()->sizeHint().height() + 2 * m_slots->frameWidth();
    // The smallest height already holds the slot table at its two-row minimum, so only the
    // difference is added. With rows of 30, a header of 25 and a frame of 1 that is 267 - 87 =
    // 180. The larger of the heights measured at building and now is used, and the outer max keeps
    // the addition from going negative.
    return QSize(std::max(least.width(), kPreferredWidth),
                 least.height() + std::max(0, std::max(allSlots, m_slotsHeight) - m_slots->minimumHeight()));
}

QSize ScheduleEditor::sizeWithoutScrolling() const { return m_content->minimumSizeHint(); }

// An empty path means the dialog was cancelled, and nothing is imported.
void ScheduleEditor::askImport()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Importovat programy"), DialogStartPath(),
                                                      DialogFilter(DialogFiles::Document));
    RememberDialogChoice(path);
    if (!path.isEmpty())
        importFile(path);
}

// CSV is written when the name ends in .csv, in any case, or when the CSV type was chosen;
// otherwise JSON. A translation of the type names must keep "CSV" at the start, as the test looks
// for it there.
void ScheduleEditor::askExport()
{
    QString filter;
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Exportovat programy"), DialogStartPath(QStringLiteral("programy.json")),
                                     tr("JSON (*.json);;CSV (*.csv)"), &filter);
    RememberDialogChoice(path);
    if (!path.isEmpty())
        exportFile(path, path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
                             || filter.startsWith(QStringLiteral("CSV")));
}

void ScheduleEditor::askPrintChart()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog is made, so that it opens with landscape already chosen.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(tr("Týden – teploty místností"));
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Tisk grafu týdne"));
    if (dialog.exec() == QDialog::Accepted)
        printChart(printer);
}

void ScheduleEditor::askExportChart()
{
    // A dialog of its own, so that a name typed without its ending gets the
    // one of the chosen type before the dialog asks about replacing a file.
    QFileDialog dialog(this, tr("Exportovat graf týdne"), DialogStartPath(QStringLiteral("tyden.svg")),
                       DialogFilter(DialogFiles::Chart));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("svg"));
    // Keeps the suffix in step with the chosen type while the dialog is open. The test relies on
    // the PNG type's text beginning with "PNG"; other types get svg.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.startsWith(QStringLiteral("PNG")) ? QStringLiteral("png")
                                                                         : QStringLiteral("svg"));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        RememberDialogChoice(dialog.selectedFiles().constFirst());
        exportChart(dialog.selectedFiles().constFirst());
    }
}

} // namespace kv5

namespace kv5 {

QString ScheduleEditor::nowText() const { return m_now ? m_now->text() : QString(); }

// Runs each second, after reported changes and once during building. It reads the memory and the
// unit's clock afresh and passes the same minute to the text and the chart, so the two agree.
void ScheduleEditor::updateNow()
{
    if (!m_now)
        return;
    // To the minute, as the programs' slots start.
    const QDateTime at = m_unit.clock();
    // Drops the seconds: 14:37:52 becomes 14:37:00, and the text stays the same through the minute
    // unless the memory changes.
    const QDateTime minute(at.date(), QTime(at.time().hour(), at.time().minute()));
    const QString text = memdoc::NowText(m_document.memory(), minute).trimmed();
    // The label's text can be selected with the mouse, and setting it anew each second could drop
    // the selection.
    if (text != m_now->text())
        m_now->setText(text);
    // The day runs from 1 for Monday to 7, and the time is given in minutes since midnight: 14:37
    // is 14 * 60 + 37 = 877.
    m_chart->setNow(
        WeekChartView::Moment{minute.date().dayOfWeek(), minute.time().hour() * 60 + minute.time().minute()});
}

} // namespace kv5
