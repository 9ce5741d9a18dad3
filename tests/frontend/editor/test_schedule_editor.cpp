// The schedule editor on the offscreen platform, beside a running firmware
// session on the virtual clock: edits reach the unit's memory and screens at
// once, undo and redo restore both, key edits show in the tables, and a value
// outside its range is shown and left alone.

#include "firmware/ControllerSession.h"
#include "frontend/editor/EditorInput.h"
#include "frontend/editor/ScheduleEditor.h"
#include "frontend/editor/ScheduleModels.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

namespace kv5::testing {
namespace {

// Runs the editor window and the firmware on one controller memory and checks that a change made
// on one side is seen on the other. Tests that edit while the unit runs place the edit with
// host.at at a chosen moment, and RunUntil then plays keys and callbacks on the virtual clock.
// Changes made through the editor or its document go onto the undo stack, which several tests
// count or walk; values written through ctl only prepare the starting state and are not steps on
// it. Rooms, days and slots count from 1, and the cell helpers turn them into table indexes.
class ScheduleEditorTest : public ControllerSession {
protected:
    ScheduleEditorTest()
    {
        editor.show();
        // Shortcuts of the window need it active.
        QApplication::setActiveWindow(&editor);
    }

    QModelIndex AssignmentCell(int room, int day) { return editor.assignmentTable().model()->index(room - 1, day - 1); }
    QModelIndex SlotCell(int slot, int column) { return editor.slotTable().model()->index(slot - 1, column); }

    void ToggleUsed(int slot)
    {
        editor.slotTable().model()->setData(
            SlotCell(slot, SlotModel::UsedColumn),
            SlotCell(slot, SlotModel::UsedColumn).data(Qt::CheckStateRole) == Qt::Checked ? Qt::Unchecked : Qt::Checked,
            Qt::CheckStateRole);
    }
    void Undo() { QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier); }

    ScheduleEditor editor{unit};
};

TEST_F(ScheduleEditorTest, TypedAssignmentReachesMemoryAndB1)
{
    TypeInto(editor.assignmentTable(), AssignmentCell(2, 3), QStringLiteral("7"));
    EXPECT_EQ(ctl.lAssignment(2, 3), 7);
    EXPECT_EQ(AssignmentCell(2, 3).data().toString(), QStringLiteral("7"));
    EXPECT_EQ(AssignmentCell(2, 4).data().toString(), QStringLiteral("–"));
    EXPECT_EQ(editor.selectedProgram(), 7) << "the cell's program opens in the slot table";

    // B1 shows room 2, Wednesday as its tenth pair, nine seconds after entry.
    RunUntil(Keys("s1") + 9000);
    // Pairs run through a room's seven days before the next room: room 2, day 3 is 7 + 3 = 10. The
    // first shows at entry and a new one follows each second, so the tenth comes after 9000 ms.
    ExpectRows({{4, QStringLiteral("  Mistnost: 2, Den: 3 (Streda)       ")},
                {5, QStringLiteral("    Prirazeny program: 7  ")}});
}

TEST_F(ScheduleEditorTest, SlotEditsShowOnTheRunningB3KeepingItsSelection)
{
    ctl.lAssignment(1, 1) = 4;
    editor.selectProgram(4);
    // A1 -> B1 -> B2 -> B3 (slot 1) -> slot 2.
    const std::int64_t inB3 = Keys("s1 l1 l1 s1");
    // The edits run as a callback on the virtual clock, 20 ms after the keys that lead to slot 2,
    // because the firmware must be in that state when the memory changes. The run ends 20 ms
    // later, so the screen has to follow within that time and without a further key.
    host.at(inB3 + 20, [&] {
        TypeInto(editor.slotTable(), SlotCell(2, SlotModel::StartColumn), QStringLiteral("0630"));
        TypeInto(editor.slotTable(), SlotCell(2, SlotModel::TemperatureColumn), QStringLiteral("48"));
        ToggleUsed(2);
    });
    RunUntil(inB3 + 40);
    const TimeSlot expected{6, 30, 48, True16};
    EXPECT_EQ(ctl.tSlots(4, 2), expected);
    EXPECT_EQ(ctl.lState, Kv5Controller::B3);
    ExpectRows({{4, QStringLiteral("  Casovy usek: 2 (06:30) USEK SE POUZIJE  ")},
                {5, QStringLiteral("  Nastavena Teplota: 48 stup. C ")}});
    EXPECT_EQ(ctl.lSlot, 2);
    EXPECT_EQ(ctl.lTemperature, 48) << "the panel's copy follows";
}

TEST_F(ScheduleEditorTest, UndoAndRedoRestoreMemoryAndScreen)
{
    ctl.lAssignment(1, 1) = 4;
    const std::int64_t inB2 = Keys("s1 l1");
    host.at(inB2 + 10, [&] { TypeInto(editor.assignmentTable(), AssignmentCell(1, 1), QStringLiteral("12")); });
    std::vector<QString> rows;
    // Queues a read of display row 5 for time t. Reads are placed 10 ms after the edit they check,
    // so each sees that edit's result; rows is captured by reference and has to live until
    // RunUntil returns.
    const auto record = [&](std::int64_t t) { host.at(t, [&] { rows.push_back(lcd.RowText(5)); }); };
    record(inB2 + 20);
    host.at(inB2 + 30, [&] { Undo(); });
    record(inB2 + 40);
    host.at(inB2 + 50, [&] { QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); });
    record(inB2 + 60);
    host.at(inB2 + 70, [&] { Undo(); });
    // Redo is tried with both shortcuts, Ctrl+Shift+Z above and Ctrl+Y here; this one needs the
    // second undo first, or there would be nothing to redo.
    host.at(inB2 + 80, [&] { QTest::keyClick(&editor, Qt::Key_Y, Qt::ControlModifier); });
    record(inB2 + 90);
    RunUntil(inB2 + 100);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], Padded(QStringLiteral("  Nastaveny program: 12  ")));
    EXPECT_EQ(rows[1], Padded(QStringLiteral("  Nastaveny program: 4  ")));
    EXPECT_EQ(rows[2], Padded(QStringLiteral("  Nastaveny program: 12  ")));
    EXPECT_EQ(rows[3], Padded(QStringLiteral("  Nastaveny program: 12  ")));
    EXPECT_EQ(ctl.lAssignment(1, 1), 12);
}

TEST_F(ScheduleEditorTest, CopyAndClearAreOneUndoStepEach)
{
    ctl.tSlots(3, 1) = TimeSlot{6, 0, 21, True16};
    ctl.tSlots(3, 8) = TimeSlot{22, 15, 17, True16};
    editor.selectProgram(3);
    auto* target = editor.findChild<QSpinBox*>();
    ASSERT_NE(target, nullptr);
    target->setValue(9);
    // Finds a button by its label. A missing one is reported and gives null; the cast is needed
    // because both returns of the lambda must have the same type.
    const auto button = [&](const QString& name) {
        for (QAbstractButton* b : editor.findChildren<QAbstractButton*>())
            if (b->text() == name)
                return b;
        ADD_FAILURE() << "no button " << name.toStdString();
        return static_cast<QAbstractButton*>(nullptr);
    };
    QTest::mouseClick(button(QStringLiteral("Kopírovat")), Qt::LeftButton);
    EXPECT_EQ(ctl.tSlots(9, 1), ctl.tSlots(3, 1));
    EXPECT_EQ(ctl.tSlots(9, 8), ctl.tSlots(3, 8));
    QTest::mouseClick(button(QStringLiteral("Vymazat program")), Qt::LeftButton);
    EXPECT_EQ(ctl.tSlots(3, 1), TimeSlot{});
    EXPECT_EQ(ctl.tSlots(3, 8), TimeSlot{});
    EXPECT_EQ(editor.document().undoStack().count(), 2);
    // Steps come back in reverse order: the first undo restores the cleared program 3, the second
    // empties program 9 again. Slots 1 and 8 changed together each time, yet the count is 2, one
    // step for each button.
    Undo();
    EXPECT_EQ(ctl.tSlots(3, 8), (TimeSlot{22, 15, 17, True16}));
    Undo();
    EXPECT_EQ(ctl.tSlots(9, 1), TimeSlot{});
}

TEST_F(ScheduleEditorTest, KeyEditsShowInTheOpenEditor)
{
    // B2, then PROGRAM +1 three times for room 1, Monday.
    const std::int64_t done = Keys("s1 l1 s3 s3 s3");
    RunUntil(done + 150);
    // Three presses from 0 give 3. No refresh is called here, so the table has to pick up the
    // firmware's write by itself.
    EXPECT_EQ(ctl.lAssignment(1, 1), 3);
    EXPECT_EQ(AssignmentCell(1, 1).data().toString(), QStringLiteral("3"));
    const QModelIndex program3 = editor.programList().model()->index(2, 0);
    EXPECT_TRUE(program3.data().toString().contains(QStringLiteral("přiřazen")))
        << program3.data().toString().toStdString();
}

TEST_F(ScheduleEditorTest, OutOfRangeValuesAreShownMarkedAndLeftAlone)
{
    ctl.lAssignment(1, 1) = 150;
    // Each field lies outside its range: hour 200, minute 255, temperature -300 and a used flag of
    // 256, which is marked but still counts as checked.
    ctl.tSlots(1, 1) = TimeSlot{200, 255, -300, 256};
    editor.document().refresh();
    editor.selectProgram(1);
    EXPECT_EQ(AssignmentCell(1, 1).data().toString(), QStringLiteral("150 ⚠"));
    EXPECT_TRUE(AssignmentCell(1, 1).data(kOutOfRangeRole).toBool());
    EXPECT_EQ(SlotCell(1, SlotModel::StartColumn).data().toString(), QStringLiteral("200:255 ⚠"));
    EXPECT_EQ(SlotCell(1, SlotModel::TemperatureColumn).data().toString(), QStringLiteral("-300 °C ⚠"));
    EXPECT_EQ(SlotCell(1, SlotModel::UsedColumn).data().toString(), QStringLiteral("256 ⚠"));
    EXPECT_EQ(SlotCell(1, SlotModel::UsedColumn).data(Qt::CheckStateRole), Qt::Checked);

    // Opening and closing the cell editors writes nothing.
    OpenAndCommit(editor.assignmentTable(), AssignmentCell(1, 1));
    OpenAndCommit(editor.slotTable(), SlotCell(1, SlotModel::StartColumn));
    OpenAndCommit(editor.slotTable(), SlotCell(1, SlotModel::TemperatureColumn));
    EXPECT_EQ(ctl.lAssignment(1, 1), 150);
    EXPECT_EQ(ctl.tSlots(1, 1), (TimeSlot{200, 255, -300, 256}));
    EXPECT_EQ(editor.document().undoStack().count(), 0);

    // A valid value typed over one replaces just that field.
    TypeInto(editor.slotTable(), SlotCell(1, SlotModel::TemperatureColumn), QStringLiteral("20"));
    EXPECT_EQ(ctl.tSlots(1, 1), (TimeSlot{200, 255, 20, 256}));
    // The model refuses values outside the ranges.
    QAbstractItemModel& slotModel = *editor.slotTable().model();
    EXPECT_FALSE(slotModel.setData(SlotCell(1, SlotModel::TemperatureColumn), 51, Qt::EditRole));
    EXPECT_FALSE(editor.assignmentTable().model()->setData(AssignmentCell(1, 1), 100, Qt::EditRole));
    EXPECT_FALSE(editor.assignmentTable().model()->setData(AssignmentCell(1, 1), -1, Qt::EditRole));
}

TEST_F(ScheduleEditorTest, ABadImportChangesNothingAndListsEveryError)
{
    ctl.lAssignment(3, 3) = 5;
    editor.document().refresh();
    // The text is valid JSON, so the errors come from its content, such as the start of 24:00. Its
    // first row would set room 1, day 1 to 1, so finding 0 there shows that nothing was applied in
    // part.
    dir.write(QStringLiteral("bad.json"),
              "{\"format\": \"kv5-memory/1\",\n"
              " \"assignments\": [[1,2,3,4,5,6,7]],\n"
              " \"programs\": {\"7\": [{\"start\": \"24:00\", \"temperature\": 21, \"used\": true}]}}\n");
    EXPECT_FALSE(editor.importFile(dir.file(QStringLiteral("bad.json"))));
    EXPECT_EQ(ctl.lAssignment(3, 3), 5);
    EXPECT_EQ(ctl.lAssignment(1, 1), 0);
    EXPECT_EQ(editor.document().undoStack().count(), 0);
    const QStringList lines = editor.messages().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2) << editor.messages().toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("bad.json:"))) << line.toStdString();
    EXPECT_TRUE(editor.messages().contains(QStringLiteral("programs.7[0].start"))) << editor.messages().toStdString();

    EXPECT_FALSE(editor.importFile(dir.file(QStringLiteral("missing.json"))));
    EXPECT_TRUE(editor.messages().contains(QStringLiteral("missing.json"))) << editor.messages().toStdString();
}

TEST_F(ScheduleEditorTest, ExportThenImportIsOneUndoStep)
{
    ctl.lAssignment(2, 6) = 7;
    ctl.tSlots(7, 2) = TimeSlot{6, 30, 48, True16};
    const ProgramMemory exported = ctl.memory;
    for (const bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "csv" : "json");
        const QString path = dir.file(csv ? QStringLiteral("week.csv") : QStringLiteral("week.json"));
        ASSERT_TRUE(editor.exportFile(path, csv)) << editor.messages().toStdString();
        // Both values are emptied through the document, apart from the import's own step. The
        // single undo after the import must come back to just this emptied state; redo then
        // restores the exported memory, which also gives the next format the same start.
        editor.document().setAssignment(2, 6, 0);
        editor.document().setSlot(7, 2, TimeSlot{});
        ASSERT_TRUE(editor.importFile(path)) << editor.messages().toStdString();
        EXPECT_EQ(ctl.memory, exported);
        Undo();
        EXPECT_EQ(ctl.lAssignment(2, 6), 0);
        EXPECT_EQ(ctl.tSlots(7, 2), TimeSlot{});
        QTest::keyClick(&editor, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(ctl.memory, exported);
    }
}

// What a screen reader announces for each control the editor made.
TEST_F(ScheduleEditorTest, EveryControlHasAnAccessibleName)
{
    int checked = 0;
    for (QWidget* w : editor.findChildren<QWidget*>()) {
        // Header views are item views too and are left out. The table's corner button is a private
        // Qt class that cannot be named in a cast, so it is told by its class name.
        const bool control = (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w))
                             || (qobject_cast<QAbstractButton*>(w) && w->parent() != nullptr
                                 && qstrcmp(w->metaObject()->className(), "QTableCornerButton") != 0)
                             || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (!control || !w->isVisible())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
        ++checked;
    }
    // Without a lower bound the test would pass if the filter matched nothing.
    EXPECT_GE(checked, 10) << "tables, chooser, buttons, spin box and message area";
}

} // namespace
} // namespace kv5::testing
