// The schedule editor from the emulator window: Ctrl+P opens one editor on
// the unit's own memory, and its edits are what memory.bin gets at close.

#include "WindowSession.h"

#include <QApplication>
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

} // namespace
} // namespace kv5::windowtest
