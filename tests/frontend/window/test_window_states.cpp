// The window's states: a state saved from the LCD's menu loads back into the
// running window as it was (its memory confirmed first when it differs, and
// written to memory.bin as any change is), and "Vrátit čas" brings back an
// earlier moment in one step that can be taken back.
#include "WindowSession.h"

#include "firmware/RewindHistory.h"
#include "frontend/window/UnitStates.h"
#include "state/StateFile.h"

namespace kv5::windowtest {
namespace {

struct Moment {
    QStringList rows;
    QString panel;
    ProgramMemory memory;
};

class WindowStates : public WindowSession {
protected:
    Moment Now()
    {
        QStringList rows;
        for (int r = 1; r <= 8; ++r)
            rows << Row(r);
        return {rows, Panel(), form->Unit().memory()};
    }
    void ExpectShows(const Moment& m)
    {
        for (int r = 1; r <= 8; ++r)
            EXPECT_EQ(Row(r), m.rows[r - 1]) << "row " << r;
        EXPECT_EQ(Panel(), m.panel);
        EXPECT_TRUE(form->Unit().memory() == m.memory);
    }
};

TEST_F(WindowStates, AStateSavedLoadsBackAsItWasAndItsMemoryReachesMemoryBin)
{
    Form();
    // B2, program 2 for room 1 on Monday; saved; then program 4.
    std::int64_t t = Keys("s1 l1 s3 s3", 100);
    Moment saved;
    At(t + 200, [&] {
        ASSERT_EQ(form->States().saveTo(QStringLiteral("b2.kv5state")), QString());
        saved = Now();
    });
    t = Keys("s3 s3 s2", t + 300);
    int asked = 0;
    At(t + 100, [&] {
        // Its memory differs: asked, and a No changes nothing.
        const Moment before = Now();
        EXPECT_EQ(form->States().loadFrom(QStringLiteral("b2.kv5state"),
                                          [&] {
                                              ++asked;
                                              return false;
                                          }),
                  QString());
        EXPECT_TRUE(form->Unit().memory() == before.memory);
    });
    At(t + 200, [&] {
        EXPECT_EQ(form->States().loadFrom(QStringLiteral("b2.kv5state"),
                                          [&] {
                                              ++asked;
                                              return true;
                                          }),
                  QString());
    });
    At(t + 300, [&] { ExpectShows(saved); });
    CloseAt(t + 2500);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dir.read(QStringLiteral("memory.bin")), MemoryWithAssignment(1, 1, 2));
    // The file is a state that names what it is not.
    state::UnitState s;
    EXPECT_FALSE(state::loadStateFile(QStringLiteral("b2.kv5state"), s));
    const auto error = state::loadStateFile(QStringLiteral("memory.bin"), s);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().contains(QStringLiteral("memory file"))) << error->message().toStdString();
}

TEST_F(WindowStates, ReturnInTimeBringsBackTheMomentAndCanBeTakenBack)
{
    Form();
    // B3 of program 1, 21 degrees, at `then`; later 25 degrees on slot 2.
    dir.write(QStringLiteral("memory.bin"), MemoryWithAssignment(1, 1, 1));
    std::int64_t t = Keys("s1 l1 l1", 100);
    for (int i = 0; i < 21; ++i)
        t = Keys("s3", t);
    std::int64_t then = 0;
    Moment atThen;
    At(t + 12345, [&] {
        then = host.monotonicMs();
        atThen = Now();
    });
    t = Keys("s1 s3 s3 s3 s3", t + 25000);
    for (int i = 0; i < 25; ++i)
        t = Keys("s3", t);
    Moment later;
    At(t + 100, [&] {
        later = Now();
        ASSERT_TRUE(form->States().history().firstMs());
        EXPECT_LE(*form->States().history().firstMs(), then);
        EXPECT_EQ(form->States().rewindTo(then), QString());
    });
    At(t + 200, [&] { ExpectShows(atThen); });
    At(t + 300, [&] { EXPECT_TRUE(form->States().undoRewind()); });
    At(t + 400, [&] {
        ExpectShows(later);
        EXPECT_FALSE(form->States().undoRewind()); // one step only
    });
    CloseAt(t + 2500);
    EXPECT_EQ(Run(), 0);
}

} // namespace
} // namespace kv5::windowtest
