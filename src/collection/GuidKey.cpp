#include "collection/GuidKey.h"

#include <QRandomGenerator>
#include <utility>

namespace kv5 {

namespace {

ScopedGuidSource::Source& currentSource()
{
    static ScopedGuidSource::Source source; // empty: the random source
    return source;
}

// A random (version 4) identifier: 122 random bits from Qt's global
// generator, which the operating system's entropy seeds. QUuid::createUuid
// asks the system's generator for every identifier, which the command queue
// of the LCD, making one per queued command, would pay for.
QUuid RandomGuid()
{
    std::uint32_t words[4];
    QRandomGenerator::global()->fillRange(words);
    QUuid guid;
    guid.data1 = words[0];
    guid.data2 = static_cast<ushort>(words[1] >> 16);
    guid.data3 = static_cast<ushort>((words[1] & 0x0FFF) | 0x4000);
    for (std::size_t i = 0; i < 4; ++i) {
        guid.data4[i] = static_cast<uchar>(words[2] >> (24 - 8 * i));
        guid.data4[i + 4] = static_cast<uchar>(words[3] >> (24 - 8 * i));
    }
    guid.data4[0] = static_cast<uchar>((guid.data4[0] & 0x3F) | 0x80);
    return guid;
}

} // namespace

// Written digit by digit into one string: QUuid's own text has lower-case
// digits, and upper-casing it costs a second string per key.
QString GuidText(const QUuid& guid)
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
    put(guid.data1, 8);
    ++at; // '-'
    put(guid.data2, 4);
    ++at;
    put(guid.data3, 4);
    ++at;
    put(guid.data4[0], 2);
    put(guid.data4[1], 2);
    ++at;
    for (std::size_t i = 2; i < 8; ++i)
        put(guid.data4[i], 2);
    out[at] = QLatin1Char('}');
    return text;
}

QString NewGuidText()
{
    if (const auto& source = currentSource()) {
        const std::optional<QUuid> made = source();
        return made ? GuidText(*made) : QString();
    }
    return GuidText(RandomGuid());
}

ScopedGuidSource::ScopedGuidSource(Source source) : m_previous(std::exchange(currentSource(), std::move(source))) {}

ScopedGuidSource::~ScopedGuidSource() { currentSource() = std::move(m_previous); }

ScopedGuidSource::Source ScopedGuidSource::failing()
{
    return [] { return std::optional<QUuid>{}; };
}

ScopedGuidSource::Source ScopedGuidSource::counting()
{
    return [next = std::uint64_t{0}]() mutable {
        ++next;
        QUuid guid;
        guid.data1 = static_cast<uint>(next >> 32);
        for (int i = 0; i < 4; ++i)
            guid.data4[7 - i] = static_cast<uchar>(next >> (8 * i));
        return std::optional<QUuid>(guid);
    };
}

} // namespace kv5
