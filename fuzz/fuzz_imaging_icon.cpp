// Feeds arbitrary bytes to the icon image decoder and the group parser, and
// the parsed group to the best-match choice: none may read outside the data.
#include "imaging/IconGroup.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage image = kv5::DecodeIconImage(bytes);
    if (!image.isNull() && (image.width() > 256 || image.height() > 256))
        __builtin_trap();
    const auto entries = kv5::ParseIconGroup(bytes);
    const int best = kv5::BestIconEntry(entries, 32, 32);
    if (best >= static_cast<int>(entries.size()))
        __builtin_trap();
    return 0;
}
