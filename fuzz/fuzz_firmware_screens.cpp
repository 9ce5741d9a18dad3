// The fast half of the memory-file fuzzing: arbitrary bytes decoded as the
// program memory must encode and decode to the same memory, and the screens
// must work on whatever that memory holds. No file is written, and the
// presses are handed to the screens as the key protocol leaves them (a long
// press without its second of holding), so that one input takes a few
// hundred passes on the virtual clock. fuzz_controller_memory drives the
// whole start-up, the key protocol and the file itself.
//
// Input: 2 bytes (little-endian) choose how many of the following bytes form
// the memory (modulo 4977). The next byte picks the first screen (1..5) and
// the selection it starts from. Each byte after that is one action: bits 0-1
// the button (1..4), bit 2 a long press, bits 3-4 how many further passes run
// before the next press; 0xFF a confirmed reset.

#include "firmware/Kv5Controller.h"
#include "firmware/SteppedUnit.h"
#include "host/VirtualHost.h"
#include "memory/MemoryFile.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxActions = 64;

[[noreturn]] void Fail(const char* what, const kv5::RuntimeError* e = nullptr)
{
    std::fprintf(stderr, "%s%s%s\n", what, e ? ": " : "", e ? e->what() : "");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv5;
    if (size < 3)
        return 0;
    const std::size_t memoryBytes = std::min<std::size_t>((data[0] | (data[1] << 8)) % (kMemoryFileSize + 1), size - 3);
    const ProgramMemory memory = Decode({data + 2, memoryBytes});
    if (Decode(Encode(memory)) != memory)
        Fail("the memory does not encode and decode to itself");

    const std::uint8_t start = data[2 + memoryBytes];
    const std::uint8_t* script = data + 3 + memoryBytes;
    const std::size_t actions = std::min(kMaxActions, size - 3 - memoryBytes);

    // The start-up without the file: the memory comes from the input.
    SteppedUnit unit(QDateTime(VirtualEventHost::defaultDate(), QTime(12, 0)), memory);
    Kv5Controller& ctl = unit.controller();
    try {
        unit.startUp();
        ctl.bRefresh = False16;
        // A selection that B3 and B4 can be entered with, as B2 would leave it.
        ctl.lState = 1 + start % 5;
        ctl.lRoom = 1 + (start >> 3) % kRooms;
        ctl.lProgram = 1 + start % kPrograms;
        ctl.lSlot = 1 + (start >> 5) % kSlotsPerProgram;

        bool running = ctl.StartScreen();
        for (std::size_t i = 0; i < actions; ++i) {
            const std::uint8_t b = script[i];
            if (!running)
                running = ctl.StartScreen();
            if (b == 0xFF) {
                ctl.ResetEmulator();
            } else {
                ctl.lKeyUp = (b & 3) + 1;
                ctl.bLongPress = (b & 4) ? True16 : False16;
            }
            for (int pass = 0; running && pass <= ((b >> 3) & 3); ++pass)
                running = ctl.RunPass();
        }
        if (ctl.lState < 1 || ctl.lState > 5 || ctl.lRoom < 1 || ctl.lRoom > kRooms || ctl.lDay < 1 || ctl.lDay > kDays
            || ctl.lSlot < 1 || ctl.lSlot > kSlotsPerProgram)
            Fail("a selection value left its range");
    } catch (const RuntimeError& e) {
        Fail("run-time error", &e);
    }
    return 0;
}
