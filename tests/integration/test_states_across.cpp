// A state saved in the window loads in kv5 run, and one saved by kv5 run
// loads in the window: each goes on from there as the unit that saved it.

#include "frontend/window/UnitStates.h"
#include "frontend/window/WindowSession.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "script/Session.h"
#include "state/StateFile.h"

namespace kv5::script {
namespace {

class StatesAcross : public windowtest::WindowSession {};

// Runs `script` (one command a line) on a session started from the state
// file `path`; the screen it leaves.
QString RunFrom(const QString& path, const QByteArray& script)
{
    const ParseResult parsed = ParseScript(script);
    EXPECT_TRUE(std::holds_alternative<std::vector<Command>>(parsed));
    RunOptions options;
    options.stateFile = path;
    const ScriptResult r = RunScript(QStringLiteral("s.kv5"), std::get<std::vector<Command>>(parsed), options);
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    return r.out;
}

TEST_F(StatesAcross, TheWindowsStateGoesOnInKv5Run)
{
    // B3 of program 1 at 3 degrees, saved by the window.
    dir.write(QStringLiteral("memory.bin"), windowtest::MemoryWithAssignment(1, 1, 1));
    Form();
    std::int64_t t = Keys("s1 l1 l1 s3 s3 s3", 100);
    At(t + 50, [&] { ASSERT_EQ(form->States().saveTo(QStringLiteral("w.kv5state")), QString()); });
    CloseAt(t + 100);
    ASSERT_EQ(Run(), 0);
    RunFrom(dir.file(QStringLiteral("w.kv5state")),
            "expect screen B3\nexpect text \"Nastavena Teplota: 3 stup. C\"\npress 3\n"
            "expect text \"Nastavena Teplota: 4 stup. C\"\n");
}

TEST_F(StatesAcross, Kv5RunsStateGoesOnInTheWindow)
{
    Session unit(DefaultStart());
    unit.press(1, 100);
    unit.advance(200);
    unit.press(1, 1500);
    unit.advance(1600);
    unit.press(3, 100);
    unit.advance(200);
    unit.press(3, 100);
    unit.advance(200);
    ASSERT_FALSE(state::saveStateFile(dir.file(QStringLiteral("t.kv5state")), unit.saveState()));
    const QStringList rows = unit.rows();

    Form();
    At(200, [&] { EXPECT_EQ(form->States().loadFrom(QStringLiteral("t.kv5state"), [] { return true; }), QString()); });
    At(250, [&] {
        for (int r = 1; r <= 8; ++r)
            EXPECT_EQ(Row(r), rows[r - 1]) << "row " << r;
        EXPECT_TRUE(Panel().contains(QStringLiteral("Stav: B2")));
    });
    const std::int64_t t = Keys("s3", 300);
    At(t + 50, [&] { EXPECT_TRUE(Row(5).contains(QStringLiteral("Nastaveny program: 3"))); });
    CloseAt(t + 100);
    ASSERT_EQ(Run(), 0);
}

} // namespace
} // namespace kv5::script
