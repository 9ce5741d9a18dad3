// A value typed into a schedule-editor cell but not entered yet is kept:
// committed when the editor or the window closes, on a shutdown signal and
// when the display goes away, before the final save.

#include "frontend/window/WindowSession.h"

#include "memory/MemoryFile.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include <csignal>

namespace kv5::windowtest {
namespace {

enum class End { EditorClosed, WindowClosed, Signal, LostDisplay };

struct TypedCase {
    const char* name;
    End end;
    int status;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedCell : public WindowSession, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedCell, IsCommittedBeforeTheFinalSave)
{
    const TypedCase& c = GetParam();
    Form();
    bool editing = false;
    At(100, [&] {
        form->OpenScheduleEditor();
        QTableView& table = form->scheduleEditor()->assignmentTable();
        // Room 2, Wednesday: "7" typed, Enter not pressed.
        table.setCurrentIndex(table.model()->index(1, 2));
        QTest::keyClick(&table, '7');
        editing = table.findChild<QAbstractSpinBox*>() != nullptr;
    });
    At(300, [&] {
        switch (c.end) {
        case End::EditorClosed: form->scheduleEditor()->close(); break;
        case End::WindowClosed: form->close(); break;
        case End::Signal:
            ::raise(SIGTERM);
            for (int i = 0; i < 10 && !host.ended(); ++i)
                QCoreApplication::processEvents();
            break;
        case End::LostDisplay:
            // What the exit hook runs when Qt's xcb platform calls exit(1).
            form->SaveBeforeExit();
            host.endAt(301, 1);
            break;
        }
    });
    if (c.end == End::EditorClosed)
        CloseAt(2000);
    EXPECT_EQ(Run(), c.status);
    EXPECT_TRUE(editing) << "the cell's editor was open";
    EXPECT_EQ(Ctl().lAssignment(2, 3), 7);
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin")), MemoryWithAssignment(2, 3, 7));
}

INSTANTIATE_TEST_SUITE_P(Ends, TypedCell,
                         ::testing::Values(TypedCase{"EditorClosed", End::EditorClosed, 0},
                                           TypedCase{"WindowClosed", End::WindowClosed, 0},
                                           TypedCase{"Signal", End::Signal, 0},
                                           TypedCase{"LostDisplay", End::LostDisplay, 1}),
                         [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kv5::windowtest
