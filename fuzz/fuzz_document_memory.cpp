// Feeds arbitrary text to the JSON and CSV readers of the memory document.
// Each must give either a memory or a non-empty list of errors, never both,
// and never crash (ASan, UBSan). A memory it gives must survive its own
// writers: written as JSON and as CSV and read back with --allow-damaged,
// it is the same memory.
//
// Input: the first byte chooses the options (bit 0: allow damaged values);
// the rest is the document.

#include "document/MemoryDocument.h"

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

void CheckResult(const kv5::memdoc::ReadResult& r)
{
    using namespace kv5::memdoc;
    Expect(r.memory.has_value() != !r.errors.empty(), "a memory and errors, or neither");
    if (!r.memory)
        return;
    for (const auto& write : {ToJson, ToCsv}) {
        const ReadResult back = ReadDocument(write(*r.memory), {.allowDamaged = true});
        Expect(back.memory && *back.memory == *r.memory, "a memory read does not survive its writers");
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
    if (size < 1)
        return 0;
    const kv5::memdoc::ReadOptions options{.allowDamaged = (data[0] & 1) != 0};
    const QByteArrayView text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    CheckResult(kv5::memdoc::ReadJson(text, options));
    CheckResult(kv5::memdoc::ReadCsv(text, options));
    return 0;
}
