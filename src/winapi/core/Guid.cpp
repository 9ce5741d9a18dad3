#include "winapi/core/Guid.h"

#include <QRandomGenerator>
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
        if (!made)
            return GuidFailed;
        guid = *made;
        return GuidOk;
    }
    // A random (version 4) identifier, as the system's routine makes: 122
    // random bits from Qt's global generator, which the operating system's
    // entropy seeds; it is as unique as a system source and costs no system
    // call per identifier. The version and variant bits follow RFC 4122.
    std::uint32_t words[4];
    QRandomGenerator::global()->fillRange(words);
    guid.Data1 = words[0];
    guid.Data2 = static_cast<std::uint16_t>(words[1] >> 16);
    guid.Data3 = static_cast<std::uint16_t>((words[1] & 0x0FFF) | 0x4000);
    for (std::size_t i = 0; i < 4; ++i) {
        guid.Data4[i] = static_cast<std::uint8_t>(words[2] >> (24 - 8 * i));
        guid.Data4[i + 4] = static_cast<std::uint8_t>(words[3] >> (24 - 8 * i));
    }
    guid.Data4[0] = static_cast<std::uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
    return GuidOk;
}

QString StringFromGUID2(const Guid& guid)
{
    QString text(38, QLatin1Char('-'));
    QChar* out = text.data();
    qsizetype at = 0;
    const auto put = [&](std::uint64_t value, int digits) {
        static const char hex[] = "0123456789ABCDEF";
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            out[at++] = QLatin1Char(hex[(value >> shift) & 0xF]);
    };
    out[at++] = QLatin1Char('{');
    put(guid.Data1, 8);
    ++at; // '-'
    put(guid.Data2, 4);
    ++at;
    put(guid.Data3, 4);
    ++at;
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    ++at;
    for (std::size_t i = 2; i < guid.Data4.size(); ++i)
        put(guid.Data4[i], 2);
    out[at] = QLatin1Char('}');
    return text;
}

ScopedGuidSource::ScopedGuidSource(Source source)
    : m_previous(std::exchange(currentSource(), std::move(source)))
{
}

ScopedGuidSource::~ScopedGuidSource() { currentSource() = std::move(m_previous); }

ScopedGuidSource::Source ScopedGuidSource::failing()
{
    return [] { return std::optional<Guid>{}; };
}

ScopedGuidSource::Source ScopedGuidSource::counting()
{
    return [next = std::uint64_t{0}]() mutable {
        ++next;
        Guid guid;
        guid.Data1 = static_cast<std::uint32_t>(next >> 32);
        for (int i = 0; i < 4; ++i)
            guid.Data4[7 - i] = static_cast<std::uint8_t>(next >> (8 * i));
        return std::optional<Guid>(guid);
    };
}

} // namespace kv5
