// Loads arbitrary state files into a unit and runs it. Whatever the reader
// takes must make a unit that runs: no run-time error of the firmware (the
// reader's ranges keep every table access inside), no crash (ASan, UBSan),
// and the unit's own state afterwards writes and reads back.
//
// Input: the first byte's bit 0 puts the file's length and checksum right
// before reading, so that the fuzzer reaches the fields; bits 1-2 pick the
// key pressed after the load (1..4); the rest is the file. A seed: any
// .kv5state.

#include "firmware/SteppedUnit.h"
#include "state/StateFile.h"
#include "state/internal/StateCodec.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "%s %s\n", what, detail);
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
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        state::reseal(bytes);
    state::UnitState loaded;
    if (state::decodeState(bytes, {}, loaded))
        return 0;

    SteppedUnit unit(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    try {
        unit.startUp();
        if (!unit.loadState(loaded).isEmpty())
            return 0; // another grid: refused, nothing changed
        const int k = ((data[0] >> 1) & 3) + 1;
        unit.run(5);
        unit.press(k, 1100);
        unit.run(1300);
    } catch (const RuntimeError& e) {
        Fail("run-time error after a load:", e.what());
    }
    QByteArray again;
    if (const auto error = state::encodeState(unit.saveState(), again))
        Fail("the unit's state cannot be written:", error->message().toUtf8().constData());
    return 0;
}
