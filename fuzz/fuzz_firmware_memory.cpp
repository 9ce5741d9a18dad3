// Loads arbitrary bytes as memory.bin, then drives the firmware through every
// screen with presses on the virtual clock. No access may leave the tables
// (the tables raise error 9, which ends the run here; ASan catches the rest)
// and no step may overflow (UBSan). At the end the memory is saved and read
// back, which must give the same tables.
//
// Input: 2 bytes (little-endian) choose how many of the following bytes form
// memory.bin (modulo 4977; 0 means no file). Each byte after that is one
// action: 0xFF a confirmed reset; otherwise bits 0-1 the button (1..4), bit 2
// a long press (held over 1000 ms), bits 3-7 the extra milliseconds of the hold
// and of the pause after it.

#include "firmware/Kv5Controller.h"
#include "firmware/SteppedUnit.h"
#include "host/VirtualHost.h"
#include "memory/MemoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Long presses cost a thousand passes each; this keeps one input short.
constexpr std::size_t kMaxActions = 48;

// The directory of this process's memory.bin. The working directory stays
// where libFuzzer was started, so reproducer paths relative to it work; the
// directory goes when the process ends, also by a failure found.
QTemporaryDir& MemoryDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString g_memoryPath;

void RemoveMemoryDir() { MemoryDir().remove(); }

[[noreturn]] void Fail(const char* what, const kv5::RuntimeError* e = nullptr)
{
    std::fprintf(stderr, "%s%s%s\n", what, e ? ": " : "", e ? e->what() : "");
    RemoveMemoryDir();
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    if (!MemoryDir().isValid())
        Fail("no directory for memory.bin");
    g_memoryPath = QDir(MemoryDir().path()).filePath(QStringLiteral("memory.bin"));
    // Sanitizer reports end the process without running destructors.
    __sanitizer_set_death_callback(RemoveMemoryDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv5;
    if (size < 2)
        return 0;
    const std::size_t memoryBytes = std::min<std::size_t>((data[0] | (data[1] << 8)) % (kMemoryFileSize + 1), size - 2);
    const std::uint8_t* script = data + 2 + memoryBytes;
    const std::size_t actions = std::min(kMaxActions, size - 2 - memoryBytes);

    QFile::remove(g_memoryPath);
    if (memoryBytes > 0) {
        QFile file(g_memoryPath);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char*>(data + 2), static_cast<qint64>(memoryBytes))
                   != static_cast<qint64>(memoryBytes))
            Fail("cannot write memory.bin");
    }

    SteppedUnit unit(QDateTime(VirtualEventHost::defaultDate(), QTime(12, 0)), Kv5Unit::MemoryFilePath{g_memoryPath});
    Kv5Controller& ctl = unit.controller();

    try {
        unit.startUp();

        std::int64_t t = 5;
        for (std::size_t i = 0; i < actions; ++i) {
            const std::uint8_t b = script[i];
            if (b == 0xFF) {
                unit.reset(t);
                t += 3;
                continue;
            }
            const int k = (b & 3) + 1;
            const int extra = b >> 3;
            // A release due in the same pump as the long-press tick comes first
            // on the virtual host, so a long hold is made 1001 ms or more.
            const int hold = (b & 4) ? 1001 + extra : 1 + extra;
            unit.keyDown(k, t);
            unit.keyUp(k, t + hold);
            t += hold + 2 + extra;
        }
        unit.run(t + 5);

        if (ctl.lState < 1 || ctl.lState > 5 || ctl.lRoom < 1 || ctl.lRoom > kRooms || ctl.lDay < 1 || ctl.lDay > kDays
            || ctl.lSlot < 1 || ctl.lSlot > kSlotsPerProgram)
            Fail("a selection value left its range");

        unit.saveMemoryFile();
        if (std::optional<ProgramMemory> reread = Load(g_memoryPath); !reread || unit.memory() != *reread)
            Fail("the saved memory does not read back the same");
        if (QFileInfo(g_memoryPath).size() != static_cast<qint64>(kMemoryFileSize))
            Fail("memory.bin has the wrong size");
    } catch (const RuntimeError& e) {
        Fail("run-time error", &e);
    }
    return 0;
}
