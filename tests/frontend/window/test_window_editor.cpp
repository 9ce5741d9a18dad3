// The schedule editor from the emulator window: Ctrl+P opens one editor on
// the unit's own memory, and its edits are what memory.bin gets at close.

#include "frontend/editor/EditorInput.h"
#include "frontend/editor/ScheduleModels.h"
#include "frontend/window/WindowSession.h"

#include "memory/MemoryFile.h"

#include <QApplication>
#include <QListView>
#include <QTest>

namespace kv5::windowtest {
namespace {

using EditorFromWindow = WindowSession;

TEST_F(EditorFromWindow, CtrlPOpensOneEditorOnTheUnitsMemory)
{
    const auto ctrlP = [this] {
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    };
    ScheduleEditor* first = nullptr;
    At(100, [&] {
        ctrlP();
        first = form->scheduleEditor();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->windowTitle(), QStringLiteral("Programy – Řídící jednotka KV5"));
    });
    At(200, [&] {
        ctrlP();
        EXPECT_EQ(form->scheduleEditor(), first) << "one editor at a time";
        EXPECT_EQ(form->findChildren<ScheduleEditor*>().size(), 1);
        first->document().setAssignment(2, 5, 9);
    });
    At(300, [&] {
        EXPECT_EQ(Ctl().lAssignment(2, 5), 9);
        EXPECT_EQ(Ctl().lLastKey, 0) << "Ctrl+P is no key press of the unit";
    });
    CloseAt(400);
    EXPECT_EQ(Run(), 0);
    const QByteArray saved = dir.read(QStringLiteral("memory.bin"));
    ASSERT_EQ(saved.size(), static_cast<int>(kMemoryFileSize));
    EXPECT_EQ(saved.mid(((5 - 1) * 8 + (2 - 1)) * 4, 4), QByteArray::fromHex("09000000"));
}

// The editor's edits go through the unit's change notification: memory.bin
// has them within a second, with the window still open.
TEST_F(EditorFromWindow, AnEditIsSavedWithinASecond)
{
    QByteArray saved;
    At(100, [&] {
        form->OpenScheduleEditor();
        form->scheduleEditor()->document().setAssignment(4, 1, 33);
    });
    At(1150, [&] { saved = dir.read(QStringLiteral("memory.bin")); });
    CloseAt(1200);
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(saved.size(), static_cast<int>(kMemoryFileSize));
    EXPECT_EQ(saved.mid((4 - 1) * 4, 4), QByteArray::fromHex("21000000"));
}

// A week for two rooms entered with the keyboard alone: room 1 runs program 1
// on workdays and 2 at the weekend, room 2 runs program 2 all week, each
// program with three slots. B1 shows it, and memory.bin holds it at close,
// so the next start loads it.
TEST_F(EditorFromWindow, AWeekForTwoRoomsTypedInTheEditor)
{
    struct Slot {
        const char* start;
        const char* temperature;
    };
    const Slot program1[] = {{"0600", "21"}, {"0800", "17"}, {"1630", "21"}};
    const Slot program2[] = {{"0730", "22"}, {"1200", "21"}, {"2200", "18"}};
    QString b1Room2Sunday;
    Form();
    At(100, [&] {
        form->OpenScheduleEditor();
        ScheduleEditor& editor = *form->scheduleEditor();
        QTableView& assignments = editor.assignmentTable();
        for (int day = 1; day <= kDays; ++day) {
            testing::TypeInto(assignments, assignments.model()->index(0, day - 1), day <= 5 ? "1" : "2");
            testing::TypeInto(assignments, assignments.model()->index(1, day - 1), "2");
        }
        for (int program : {1, 2}) {
            editor.programList().setCurrentIndex(editor.programList().model()->index(program - 1, 0));
            QTableView& slotTable = editor.slotTable();
            for (int s = 0; s < 3; ++s) {
                const Slot& slot = (program == 1 ? program1 : program2)[s];
                testing::TypeInto(slotTable, slotTable.model()->index(s, SlotModel::StartColumn), slot.start);
                testing::TypeInto(slotTable, slotTable.model()->index(s, SlotModel::TemperatureColumn),
                                  slot.temperature);
                slotTable.setCurrentIndex(slotTable.model()->index(s, SlotModel::UsedColumn));
                QTest::keyClick(&slotTable, Qt::Key_Space);
            }
        }
    });
    // A1 -> B1 at 200 ms; room 2, Sunday is the 14th pair, 13 s after entry.
    const std::int64_t inB1 = Keys("s1", 200);
    At(inB1 + 13000, [&] { b1Room2Sunday = Row(4) + QLatin1Char('|') + Row(5); });
    CloseAt(inB1 + 13100);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(b1Room2Sunday, QStringLiteral("  Mistnost: 2, Den: 7 (Nedele)       ").leftJustified(50)
                                 + QLatin1Char('|') + QStringLiteral("    Prirazeny program: 2  ").leftJustified(50));

    const QByteArray saved = dir.read(QStringLiteral("memory.bin"));
    const ProgramMemory m = Decode(std::span(reinterpret_cast<const std::uint8_t*>(saved.constData()), saved.size()));
    for (int day = 1; day <= kDays; ++day) {
        EXPECT_EQ(m.lAssignment(1, day), day <= 5 ? 1 : 2) << "day " << day;
        EXPECT_EQ(m.lAssignment(2, day), 2) << "day " << day;
    }
    EXPECT_EQ(m.tSlots(1, 3), (TimeSlot{16, 30, 21, True16}));
    EXPECT_EQ(m.tSlots(2, 1), (TimeSlot{7, 30, 22, True16}));
    EXPECT_EQ(m.tSlots(2, 3), (TimeSlot{22, 0, 18, True16}));
    EXPECT_EQ(m.tSlots(2, 4), TimeSlot{});
}

} // namespace
} // namespace kv5::windowtest
