// Feeds arbitrary bytes to the state file's reader. It must refuse them with
// a reason, or give a state, and never crash, hang or allocate past its
// bounds (ASan, UBSan, libFuzzer's memory limit). A state it gives must
// survive the writer: written again and read back, it is the same state,
// and a refused input leaves the state it was read into as it was.
//
// Input: the first byte chooses whether the file's length and checksum are
// put right before reading (bit 0), so that the fuzzer reaches the fields
// behind them; the rest is the file. A seed: any .kv5state.

#include "state/StateFile.h"
#include "state/internal/StateCodec.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Expect(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv5::state;
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        reseal(bytes);

    UnitState state;
    state.controller.lRoom = 7;
    const UnitState before = state;
    if (const auto error = decodeState(bytes, QStringLiteral("fuzz.kv5state"), state)) {
        Expect(!error->reason.isEmpty(), "a refusal without a reason");
        Expect(state == before, "a refused state changed what it was read into");
        return 0;
    }
    QByteArray again;
    Expect(!encodeState(state, again), "a state that was read cannot be written");
    UnitState back;
    Expect(!decodeState(again, {}, back) && back == state, "a state read does not survive the writer");
    return 0;
}
