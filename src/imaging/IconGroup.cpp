/*
 * Turns an icon group name and a wanted size into one ARGB image, read from Qt resources.
 * LoadIconGroup drives the rest: it makes the resource key, parses the group directory, picks the
 * closest entry and decodes the image stored under that entry's id, scaling only when the size
 * differs. Failures travel as empty values (empty bytes, an empty list, -1, a null image), so each
 * stage can take the previous one's result unchecked until LoadIconGroup returns nullopt. No state
 * is kept between calls.
 */
#include "imaging/IconGroup.h"

#include <QFile>
#include <QtEndian>
#include <cstdlib>
#include <tuple>

namespace kv5 {

namespace {

std::uint32_t readU16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
std::uint32_t readU32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
std::int32_t readI32(const uchar* p) { return qFromLittleEndian<qint32>(p); }

// The resource key of a group name: upper case, "#<n>" as the number n.
QString groupKey(const QString& name)
{
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint number = name.mid(1).toUInt(&ok);
        // "#0010" becomes "10", so leading zeros do not matter; "#abc" gives an empty key, which
        // LoadIconGroup rejects.
        return ok ? QString::number(number) : QString();
    }
    return name.toUpper();
}

// A resource is small; anything larger than an icon group can be is no icon.
constexpr qint64 kMaxResourceBytes = 1 << 20;

QByteArray resourceData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB. A longer resource arrives cut off, and the length checks in the parsers
    // decide whether enough is left.
    return file.read(kMaxResourceBytes);
}

} // namespace

std::vector<IconGroupEntry> ParseIconGroup(const QByteArray& data)
{
    constexpr int kDirSize = 6;
    constexpr int kEntrySize = 14;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    // The length test must come first, since the two reads after it need the header bytes.
    if (data.size() < kDirSize || readU16(p) != 0 || readU16(p + 2) != 1)
        return {};
    const int count = static_cast<int>(readU16(p + 4));
    // Checked once for the whole directory, so the loop can read entries without further tests.
    // The 16-bit count keeps the product within int: 65535 * 14 is 917490.
    if (data.size() < kDirSize + count * kEntrySize)
        return {};
    std::vector<IconGroupEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* e = p + kDirSize + i * kEntrySize;
        IconGroupEntry entry;
        entry.width = e[0] ? e[0] : 256; // 0 stands for 256
        entry.height = e[1] ? e[1] : 256;
        entry.colourCount = e[2];
        entry.bitCount = static_cast<int>(readU16(e + 6));
        entry.bytes = readU32(e + 8);
        entry.id = static_cast<std::uint16_t>(readU16(e + 12));
        entries.push_back(entry);
    }
    return entries;
}

int BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy)
{
    int best = -1;
    // Distance from the wanted size decides first, then larger area, then more bits per pixel. For
    // 32x32, entries of 24x24 and 40x40 both lie 16 away, and 40x40 wins by area.
    auto rank = [cx, cy](const IconGroupEntry& e) {
        // Smaller is better in every position.
        return std::tuple(std::abs(e.width - cx) + std::abs(e.height - cy), -(e.width * e.height), -e.bitCount);
    };
    // The strict comparison keeps the earlier of two equal entries; an empty list leaves -1.
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (best < 0 || rank(entries[i]) < rank(entries[best]))
            best = i;
    return best;
}

QImage DecodeIconImage(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qint64 size = data.size();
    if (size < 40)
        return {};
    const qint64 headerSize = readU32(p);
    const std::int32_t width = readI32(p + 4);
    const std::int32_t doubledHeight = readI32(p + 8);
    const std::uint32_t planes = readU16(p + 12);
    const std::uint32_t bitCount = readU16(p + 14);
    const std::uint32_t compression = readU32(p + 16);
    const std::uint32_t coloursUsed = readU32(p + 32);
    if (headerSize < 40 || headerSize > size || width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512
        || doubledHeight % 2 != 0 || planes != 1 || compression != 0)
        return {};
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 32)
        return {};
    // The header's height counts the colour rows and the mask rows together, so a 32-pixel icon
    // says 64.
    const int height = doubledHeight / 2;
    const qint64 tableMax = bitCount <= 8 ? (qint64(1) << bitCount) : 0;
    const qint64 tableEntries = coloursUsed ? coloursUsed : tableMax;
    // With 32 bits per pixel tableMax is 0, so a header that names any colours is refused.
    if (tableEntries > tableMax)
        return {};
    // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, taking 12 bytes here and 4 in
    // the mask.
    const qint64 colourRow = (qint64(width) * bitCount + 31) / 32 * 4;
    const qint64 maskRow = (qint64(width) + 31) / 32 * 4;
    const qint64 tableAt = headerSize;
    const qint64 pixelsAt = tableAt + 4 * tableEntries;
    const qint64 maskAt = pixelsAt + colourRow * height;
    // This one check bounds all the table, pixel and mask reads below. The sums are 64-bit, so a
    // huge colour count cannot wrap past it.
    if (maskAt + maskRow * height > size)
        return {};

    auto tableColour = [&](qint64 index) -> QRgb {
        // A table may be shorter than the pixel depth allows: with 10 colours at 4 bits, index 12
        // reads as black instead of running into the pixels.
        if (index >= tableEntries)
            return qRgb(0, 0, 0);
        const uchar* c = p + tableAt + 4 * index;
        return qRgb(c[2], c[1], c[0]);
    };
    // Rows are stored bottom-up.
    auto colourLine = [&](int y) { return p + pixelsAt + colourRow * (height - 1 - y); };
    auto masked = [&](int x, int y) {
        return (p[maskAt + maskRow * (height - 1 - y) + x / 8] & (0x80 >> (x % 8))) != 0;
    };

    // If every alpha byte is 0 the alpha is taken as unset: pixels become opaque and the mask
    // decides transparency. One nonzero byte makes the alpha count and the mask is ignored.
    bool alphaInPixels = false;
    if (bitCount == 32)
        for (int y = 0; y < height && !alphaInPixels; ++y)
            for (int x = 0; x < width && !alphaInPixels; ++x)
                alphaInPixels = colourLine(y)[4 * x + 3] != 0;

    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const uchar* line = colourLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb colour;
            if (bitCount == 32) {
                const uchar* c = line + 4 * x;
                colour = qRgba(c[2], c[1], c[0], alphaInPixels ? c[3] : 0xFF);
            } else {
                const int perByte = 8 / static_cast<int>(bitCount);
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = 8 - static_cast<int>(bitCount) * (x % perByte + 1);
                colour = tableColour((line[x / perByte] >> shift) & ((1 << bitCount) - 1));
            }
            // A set mask bit over a colour other than black would invert the
            // screen beneath; a widget icon cannot, so it counts as transparent.
            if (!alphaInPixels && masked(x, y))
                colour = qRgba(0, 0, 0, 0);
            out[x] = colour;
        }
    }
    return image;
}

std::optional<GroupIcon> LoadIconGroup(const QString& name, int cx, int cy)
{
    const QString key = groupKey(name);
    if (key.isEmpty() || cx <= 0 || cy <= 0)
        return std::nullopt;
    const auto entries = ParseIconGroup(resourceData(QStringLiteral(":/icongroup/%1").arg(key)));
    const int best = BestIconEntry(entries, cx, cy);
    if (best < 0)
        return std::nullopt;
    QImage image = DecodeIconImage(resourceData(QStringLiteral(":/icon/%1").arg(entries[best].id)));
    if (image.isNull())
        return std::nullopt;
    if (image.size() != QSize(cx, cy))
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The id is that of the chosen entry, even when the image was scaled to another size.
    return GroupIcon{image, entries[best].id};
}

} // namespace kv5
