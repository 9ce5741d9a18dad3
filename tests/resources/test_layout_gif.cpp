// The character-set picture of the window's stored layout (make_layout_gif,
// on giflib): the very bytes the project's earlier encoder of its own wrote,
// and, decoded with giflib, bitmap 101's pixels in its first four colours.

#include "support/GifDecode.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kGif = QStringLiteral(KV5_GENERATED_DIR "/frmKv5.charset.gif");
const QString kDib = QStringLiteral(KV5_GENERATED_DIR "/bitmap_101.dib");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LayoutGif, IsByteForByteWhatTheEarlierEncoderWrote)
{
    const QByteArray gif = ReadAll(kGif);
    ASSERT_EQ(gif.size(), 1538);
    // SHA-256 of the file that the earlier LZW encoder of the project wrote.
    EXPECT_EQ(QCryptographicHash::hash(gif, QCryptographicHash::Sha256).toHex(),
              QByteArray("b3f86e33424032aa488da8608dc1a6cd4069c84cdb0014d4fd95b3e11d3a7c98"));
}

TEST(LayoutGif, DecodesToBitmap101InItsFirstFourColours)
{
    const QByteArray dib = ReadAll(kDib);
    ASSERT_GE(dib.size(), 40 + 16 * 4);
    const kv5::testing::DecodedGif gif = kv5::testing::DecodeGif(kGif);
    ASSERT_EQ(gif.error, QString());
    EXPECT_EQ(gif.signature, "GIF89a");
    ASSERT_EQ(gif.width, 1345);
    ASSERT_EQ(gif.height, 9);
    ASSERT_EQ(gif.palette.size(), 4);
    QList<QRgb> dibPalette;
    for (int i = 0; i < 16; ++i) {
        const auto at = [&](int k) { return static_cast<std::uint8_t>(dib[40 + 4 * i + k]); };
        dibPalette << qRgb(at(2), at(1), at(0));
    }
    EXPECT_EQ(gif.palette, dibPalette.mid(0, 4));
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].rect, QRect(0, 0, 1345, 9));
    EXPECT_EQ(gif.frames[0].transparent, -1);
    // The bitmap: 4 bits a pixel, rows of 676 bytes, bottom-up, the left
    // pixel in the high nibble.
    const QImage& picture = gif.frames[0].picture;
    int differences = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 1345; ++x) {
            const auto byte = static_cast<std::uint8_t>(dib[40 + 16 * 4 + (8 - y) * 676 + x / 2]);
            const int index = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
            differences += picture.pixel(x, y) != dibPalette.value(index);
        }
    EXPECT_EQ(differences, 0);
}

} // namespace
