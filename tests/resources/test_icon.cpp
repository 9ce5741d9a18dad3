// The window icon as the program's resources hold it: the eight images in the
// icon image format, the two group directories, and the picture they show.
// The bytes are read here on their own terms, not through the loader.
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <QtEndian>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv5 {
namespace {

struct ImageRow {
    int id;
    int size;
    int bitCount;
    qsizetype bytes;
};
constexpr std::array<ImageRow, 8> kImages{{
    {1, 32, 4, 744},
    {2, 16, 4, 296},
    {3, 48, 8, 3752},
    {4, 32, 8, 2216},
    {5, 16, 8, 1384},
    {6, 48, 32, 9640},
    {7, 32, 32, 4264},
    {8, 16, 32, 1128},
}};

QByteArray Resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 U16(const QByteArray& d, int at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 U32(const QByteArray& d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); }
qint32 I32(const QByteArray& d, int at) { return qFromLittleEndian<qint32>(d.constData() + at); }

// Where the parts of an icon image lie, as the format lays them out.
struct Layout {
    int size, bitCount;
    int table() const { return bitCount <= 8 ? 4 << bitCount : 0; }
    int colourRow() const { return (size * bitCount + 31) / 32 * 4; }
    int maskRow() const { return (size + 31) / 32 * 4; }
    int pixelsAt() const { return 40 + table(); }
    int maskAt() const { return pixelsAt() + colourRow() * size; }
    int bytes() const { return maskAt() + maskRow() * size; }
};

// The palette index of a pixel of a 4- or 8-bit image; (x, y) counts from
// the top left, rows are stored bottom-up.
int IndexAt(const QByteArray& d, const Layout& l, int x, int y)
{
    const int index = static_cast<uchar>(d[l.pixelsAt() + (l.size - 1 - y) * l.colourRow() + x * l.bitCount / 8]);
    return l.bitCount == 8 ? index : (x % 2 ? index & 0x0F : index >> 4);
}

// One pixel: its colour and whether the AND mask marks it transparent.
struct Pixel {
    std::uint8_t red, green, blue, alpha; // alpha: 32 bits only, else 255
    bool masked;
};

Pixel PixelAt(const QByteArray& d, const Layout& l, int x, int y)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData());
    const int row = l.size - 1 - y;
    const bool masked = p[l.maskAt() + row * l.maskRow() + x / 8] & (0x80 >> (x % 8));
    const uchar* c =
        l.bitCount == 32 ? p + l.pixelsAt() + row * l.colourRow() + 4 * x : p + 40 + 4 * IndexAt(d, l, x, y);
    return {c[2], c[1], c[0], l.bitCount == 32 ? c[3] : uchar(255), masked};
}

TEST(IconImages, HaveTheFormatsSizesAndHeaders)
{
    for (const ImageRow& r : kImages) {
        SCOPED_TRACE(r.id);
        const QByteArray d = Resource(QStringLiteral(":/icon/%1").arg(r.id));
        ASSERT_EQ(d.size(), r.bytes);
        EXPECT_EQ((Layout{r.size, r.bitCount}.bytes()), r.bytes) << "the layout fills the image";
        EXPECT_EQ(U32(d, 0), 40u);                  // biSize
        EXPECT_EQ(I32(d, 4), r.size);               // biWidth
        EXPECT_EQ(I32(d, 8), 2 * r.size);           // biHeight: colour pixels and mask
        EXPECT_EQ(U16(d, 12), 1u);                  // biPlanes
        EXPECT_EQ(U16(d, 14), quint32(r.bitCount)); // biBitCount
        EXPECT_EQ(U32(d, 16), 0u);                  // BI_RGB
        EXPECT_EQ(U32(d, 32), 0u) << "the colour table is full length";
    }
}

TEST(IconImages, PaletteEntriesThatNoPixelUsesAreBlack)
{
    for (const ImageRow& r : kImages) {
        if (r.bitCount > 8)
            continue;
        SCOPED_TRACE(r.id);
        const QByteArray d = Resource(QStringLiteral(":/icon/%1").arg(r.id));
        const int entries = 1 << r.bitCount;
        std::vector<bool> used(entries);
        for (int y = 0; y < r.size; ++y)
            for (int x = 0; x < r.size; ++x)
                used[IndexAt(d, Layout{r.size, r.bitCount}, x, y)] = true;
        int colours = 0;
        for (int i = 0; i < entries; ++i) {
            if (used[i]) {
                ++colours;
                continue;
            }
            EXPECT_EQ(U32(d, 40 + 4 * i), 0u) << "entry " << i;
        }
        EXPECT_GE(colours, 4) << "frame, title bar, white and a button colour at least";
    }
}

TEST(IconGroups, ListTheEightImagesAndAreTheSameInBothGroups)
{
    const QByteArray aaa = Resource(QStringLiteral(":/icongroup/AAA"));
    const QByteArray one = Resource(QStringLiteral(":/icongroup/1"));
    ASSERT_EQ(aaa.size(), 6 + 8 * 14);
    EXPECT_EQ(aaa, one);
    EXPECT_EQ(U16(aaa, 0), 0u); // reserved
    EXPECT_EQ(U16(aaa, 2), 1u); // icons
    EXPECT_EQ(U16(aaa, 4), 8u);
    for (int i = 0; i < 8; ++i) {
        const ImageRow& r = kImages[i];
        SCOPED_TRACE(r.id);
        const int e = 6 + 14 * i;
        EXPECT_EQ(static_cast<uchar>(aaa[e]), r.size);     // width
        EXPECT_EQ(static_cast<uchar>(aaa[e + 1]), r.size); // height, not doubled
        EXPECT_EQ(static_cast<uchar>(aaa[e + 2]), r.bitCount == 4 ? 16 : 0);
        EXPECT_EQ(static_cast<uchar>(aaa[e + 3]), 0);
        EXPECT_EQ(U16(aaa, e + 4), 1u);
        EXPECT_EQ(U16(aaa, e + 6), quint32(r.bitCount));
        EXPECT_EQ(U32(aaa, e + 8), quint32(r.bytes));
        EXPECT_EQ(U32(aaa, e + 8), quint32(Resource(QStringLiteral(":/icon/%1").arg(U16(aaa, e + 12))).size()));
        EXPECT_EQ(U16(aaa, e + 12), quint32(r.id));
    }
}

bool IsTitleBlue(const Pixel& p) { return p.blue >= 0xC0 && p.red < 0x60 && p.green < 0xA0; }
bool IsWhite(const Pixel& p) { return p.red == 0xFF && p.green == 0xFF && p.blue == 0xFF; }

TEST(IconPicture, IsAnApplicationWindow)
{
    const QByteArray d = Resource(QStringLiteral(":/icon/7")); // 32 x 32, 32 bits
    ASSERT_EQ(d.size(), 4264);
    auto at = [&](int x, int y) { return PixelAt(d, Layout{32, 32}, x, y); };
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        SCOPED_TRACE(testing::Message() << "corner " << x << "," << y);
        EXPECT_EQ(at(x, y).alpha, 0);
        EXPECT_TRUE(at(x, y).masked);
    }
    const Pixel title = at(5, 7);
    EXPECT_TRUE(IsTitleBlue(title)) << int(title.red) << " " << int(title.green) << " " << int(title.blue);
    EXPECT_EQ(title.alpha, 255);
    EXPECT_FALSE(title.masked);
    for (auto [x, y] : {std::pair{15, 20}, {3, 12}, {27, 25}}) {
        SCOPED_TRACE(testing::Message() << "client " << x << "," << y);
        EXPECT_TRUE(IsWhite(at(x, y)));
        EXPECT_EQ(at(x, y).alpha, 255);
    }
    // The close button at the right end of the title bar is red.
    const Pixel close = at(24, 5);
    EXPECT_GT(close.red, 0xC0);
    EXPECT_LT(close.blue, 0x60);
    // The frame is darker than the title bar.
    const Pixel frame = at(1, 15);
    EXPECT_LT(frame.red + frame.green + frame.blue, title.red + title.green + title.blue);
}

// Every depth of one size shows the same picture: the same pixels opaque and,
// where opaque, the same colour; the 32-bit mask matches its alpha.
TEST(IconPicture, EveryDepthOfASizeDrawsTheSame)
{
    for (int size : {48, 32, 16}) {
        std::vector<std::pair<ImageRow, QByteArray>> palettes;
        QByteArray full;
        for (const ImageRow& r : kImages) {
            const QByteArray d = Resource(QStringLiteral(":/icon/%1").arg(r.id));
            if (r.size == size && r.bitCount == 32)
                full = d;
            else if (r.size == size)
                palettes.emplace_back(r, d);
        }
        ASSERT_EQ(full.size(), (Layout{size, 32}.bytes()));
        ASSERT_FALSE(palettes.empty());
        int transparent = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Pixel ref = PixelAt(full, Layout{size, 32}, x, y);
                ASSERT_EQ(ref.masked, ref.alpha < 0x80) << size << ": " << x << "," << y;
                if (ref.alpha == 0) {
                    ++transparent;
                    ASSERT_TRUE(ref.red == 0 && ref.green == 0 && ref.blue == 0);
                }
                for (const auto& [r, data] : palettes) {
                    const Pixel p = PixelAt(data, Layout{size, r.bitCount}, x, y);
                    ASSERT_EQ(p.masked, ref.masked) << r.id << ": " << x << "," << y;
                    if (p.masked)
                        ASSERT_TRUE(p.red == 0 && p.green == 0 && p.blue == 0) << "transparent is black";
                    else
                        ASSERT_TRUE(p.red == ref.red && p.green == ref.green && p.blue == ref.blue)
                            << r.id << ": " << x << "," << y;
                }
            }
        EXPECT_GT(transparent, 0) << size;
    }
}

// The desktop's icons (the hicolor tree the install puts in share/icons) are
// the window icon's own 32-bit images: 16, 32 and 48 as they are, 64, 128 and
// 256 the 32-pixel image with each pixel repeated, 24 the 48-pixel one halved.
QString DesktopIcon(int size)
{
    return QStringLiteral(KV5_GENERATED_DIR "/hicolor/%1x%1/apps/" KV5_APP_ID ".png").arg(size);
}

QRgb Rgba(const Pixel& p) { return qRgba(p.red, p.green, p.blue, p.alpha); }

TEST(DesktopIcons, AreTheWindowIconsPixelsAtEverySize)
{
    struct Case {
        int size;
        int image; // the 32-bit icon image it is made of
        int factor;
    };
    for (const Case c : {Case{16, 8, 1}, {32, 7, 1}, {48, 6, 1}, {64, 7, 2}, {128, 7, 4}, {256, 7, 8}}) {
        SCOPED_TRACE(c.size);
        const QImage png(DesktopIcon(c.size));
        ASSERT_EQ(png.size(), QSize(c.size, c.size));
        ASSERT_TRUE(png.hasAlphaChannel());
        const QByteArray d = Resource(QStringLiteral(":/icon/%1").arg(c.image));
        const Layout l{c.size / c.factor, 32};
        ASSERT_EQ(d.size(), l.bytes());
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                ASSERT_EQ(png.pixel(x, y), Rgba(PixelAt(d, l, x / c.factor, y / c.factor))) << x << "," << y;
    }
}

TEST(DesktopIcons, The24PixelIconAveragesTheLargeImage)
{
    const QImage png(DesktopIcon(24));
    ASSERT_EQ(png.size(), QSize(24, 24));
    const QByteArray d = Resource(QStringLiteral(":/icon/6"));
    const Layout l{48, 32};
    int uniform = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const Pixel p = PixelAt(d, l, 2 * x, 2 * y);
            bool same = true;
            for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}})
                same = same && Rgba(PixelAt(d, l, 2 * x + dx, 2 * y + dy)) == Rgba(p);
            if (same) { // four equal pixels give that pixel
                ++uniform;
                ASSERT_EQ(png.pixel(x, y), Rgba(p)) << x << "," << y;
            }
        }
    EXPECT_GT(uniform, 24 * 24 / 2) << "most of the picture is flat colour";
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(png.pixel(12, 16), qRgb(255, 255, 255)) << "the client area";
}

// The scalable icon draws the 48-pixel image: rectangles one pixel high that
// cover every visible pixel once, in its colour and opacity.
TEST(DesktopIcons, TheScalableIconDrawsTheLargeImage)
{
    QFile file(QStringLiteral(KV5_GENERATED_DIR "/hicolor/scalable/apps/" KV5_APP_ID ".svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray d = Resource(QStringLiteral(":/icon/6"));
    const Layout l{48, 32};
    std::vector<int> cover(48 * 48, 0);
    QXmlStreamReader xml(&file);
    bool sawSvg = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("svg")) {
            sawSvg = true;
            EXPECT_EQ(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 48 48"));
            continue; // into its children
        }
        ASSERT_EQ(xml.name(), QLatin1String("rect"));
        const auto a = xml.attributes();
        const int x = a.value(QLatin1String("x")).toInt(), y = a.value(QLatin1String("y")).toInt();
        const int w = a.value(QLatin1String("width")).toInt();
        ASSERT_EQ(a.value(QLatin1String("height")), QLatin1String("1"));
        ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && x + w <= 48 && y < 48) << x << "," << y << " " << w;
        QColor colour(a.value(QLatin1String("fill")).toString());
        const auto opacity = a.value(QLatin1String("fill-opacity"));
        const int alpha = opacity.isEmpty() ? 255 : qRound(opacity.toDouble() * 255);
        for (int i = x; i < x + w; ++i) {
            ++cover[y * 48 + i];
            const Pixel p = PixelAt(d, l, i, y);
            ASSERT_EQ(qRgba(colour.red(), colour.green(), colour.blue(), alpha), Rgba(p)) << i << "," << y;
        }
        xml.skipCurrentElement();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_TRUE(sawSvg);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(cover[y * 48 + x], PixelAt(d, l, x, y).alpha > 0 ? 1 : 0) << x << "," << y;
}

} // namespace
} // namespace kv5
