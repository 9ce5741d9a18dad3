// A schedule prepared as a document is what the unit then shows: export,
// change one slot in the text, import, and walk the firmware to it.
#include "document/MemoryDocument.h"
#include "firmware/ControllerSession.h"
#include "frontend/tool/ToolCommands.h"

namespace kv5::testing {
namespace {

using EditedExport = ControllerSession;

TEST_F(EditedExport, IsWhatScreensB3AndB4Show)
{
    ProgramMemory m;
    m.lAssignment(1, 1) = 7; // room 1, Monday
    m.tSlots(7, 1) = {6, 0, 20, True16};
    Save(QStringLiteral("memory.bin"), m);
    ASSERT_EQ(tool::MemoryCommand({"kv5 memory", "export", "-o", "week.json"}), tool::kExitOk);

    // Slot 2 of program 7 is the first unused slot in the export.
    QByteArray json = dir.read(QStringLiteral("week.json"));
    const QByteArray unused = R"({"start": "00:00", "temperature": 0, "used": false})";
    const qsizetype at = json.indexOf(unused);
    ASSERT_GT(at, json.indexOf(R"({"start": "06:00", "temperature": 20, "used": true})"));
    json.replace(at, unused.size(), R"({"start": "06:30", "temperature": 48, "used": true})");
    dir.write(QStringLiteral("week.json"), json);
    ASSERT_EQ(tool::MemoryCommand({"kv5 memory", "import", "week.json", "-o", "memory.bin"}), tool::kExitOk);

    ctl.StartUp();
    // A1 -> B1 -> B2 (room 1, Monday) -> B3 slot 1 -> slot 2.
    const std::int64_t inB3 = Keys("s1 l1 l1 s1");
    bool sawB3 = false;
    host.at(inB3, [&] {
        sawB3 = true;
        EXPECT_EQ(ctl.lState, 4);
        ExpectRows({{4, QStringLiteral("  Casovy usek: 2 (06:30) USEK SE POUZIJE  ")},
                    {5, QStringLiteral("  Nastavena Teplota: 48 stup. C ")}});
    });
    RunUntil(Keys("l1", inB3 + 10) + 10);
    EXPECT_TRUE(sawB3);
    EXPECT_EQ(ctl.lState, 5);
    ExpectRows({{4, QStringLiteral("  Hodina: 06  ")}, {5, QStringLiteral("  Minuta: 30  ")}});
}

} // namespace
} // namespace kv5::testing
