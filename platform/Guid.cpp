/*
 * Creates identifiers and formats them as text, with a replaceable source behind the creation.
 * CoCreateGuid asks the source held in currentSource() first and falls back to QUuid when none is
 * set. A ScopedGuidSource installs its source on construction and puts the earlier one back on
 * destruction, so nested scopes must end in reverse order.
 */
#include "Guid.h"

#include <QUuid>
#include <utility>

namespace kv5 {

namespace {
ScopedGuidSource::Source& currentSource()
{
    static ScopedGuidSource::Source source; // empty: the system's random source
    return source;
}
} // namespace

std::int32_t CoCreateGuid(Guid& guid)
{
    if (const auto& source = currentSource()) {
        const std::optional<Guid> made = source();
        // An empty result reports failure and leaves the caller's guid untouched.
        if (!made)
            return GuidFailed;
        guid = *made;
        return GuidOk;
    }
    // QUuid draws a version-4 identifier from the system's random generator
    // (getrandom or /dev/urandom), as the system's own routine does.
    const QUuid uuid = QUuid::createUuid();
    guid.Data1 = uuid.data1;
    guid.Data2 = uuid.data2;
    guid.Data3 = uuid.data3;
    for (std::size_t i = 0; i < guid.Data4.size(); ++i)
        guid.Data4[i] = uuid.data4[i];
    return GuidOk;
}

QString StringFromGUID2(const Guid& guid)
{
    const auto hex = [](std::uint64_t value, int digits) {
        return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
    };
    QString tail;
    // Bytes 0 and 1 of Data4 form the fourth group, so the tail starts at byte 2.
    for (std::size_t i = 2; i < guid.Data4.size(); ++i)
        tail += hex(guid.Data4[i], 2);
    return QLatin1Char('{') + hex(guid.Data1, 8) + QLatin1Char('-') + hex(guid.Data2, 4)
           + QLatin1Char('-') + hex(guid.Data3, 4) + QLatin1Char('-')
           + hex(guid.Data4[0], 2) + hex(guid.Data4[1], 2) + QLatin1Char('-') + tail
           + QLatin1Char('}');
}

ScopedGuidSource::ScopedGuidSource(Source source)
    : m_previous(std::exchange(currentSource(), std::move(source)))
{
}

ScopedGuidSource::~ScopedGuidSource() { currentSource() = std::move(m_previous); }

ScopedGuidSource::Source ScopedGuidSource::Failing()
{
    return [] { return std::optional<Guid>{}; };
}

ScopedGuidSource::Source ScopedGuidSource::Counting()
{
    // The count lives in the closure, so each Counting() call starts again at 1.
    return [next = std::uint64_t{0}]() mutable {
        ++next;
        Guid guid;
        guid.Data1 = static_cast<std::uint32_t>(next >> 32);
        // The low byte goes last: count 258 (0x102) sets Data4[7] to 2 and Data4[6] to 1.
        for (int i = 0; i < 4; ++i)
            guid.Data4[7 - i] = static_cast<std::uint8_t>(next >> (8 * i));
        return std::optional<Guid>(guid);
    };
}

} // namespace kv5
