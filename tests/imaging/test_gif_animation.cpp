// GifAnimation: every frame decoded back with giflib and composed as a viewer
// shows it equals its picture enlarged; delays follow the moments rounded to
// hundredths, the last one holding a second; only changed rectangles are
// stored; a failing disk abandons the file.

#include "imaging/GifAnimation.h"
#include "support/FileSizeLimit.h"
#include "support/GifDecode.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kv5 {
namespace {

using testing::DecodedGif;
using testing::DecodeGif;
using testing::Enlarged;

const QList<QRgb> kPalette = {0xFFAACCEE, 0xFFA0C0FF, 0xFF000000};
const QSize kSize(31, 18);

// Picture number n: the gap colour with a block of unlit dots and a black
// bar whose place and length follow n, so every number looks different.
QImage Numbered(int n)
{
    QImage image(kSize, QImage::Format_RGB32);
    image.fill(kPalette[0]);
    for (int y = 2; y < 8; ++y)
        for (int x = 1; x < 12; ++x)
            image.setPixel(x, y, kPalette[1]);
    for (int x = 0; x <= n % 20; ++x)
        image.setPixel(5 + x % 26, 10 + n / 20 % 6, kPalette[2]);
    return image;
}

// A picture of `size` in colours from a fixed seed.
QImage Noise(QSize size, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, kPalette[static_cast<int>(random() % 3)]);
    return image;
}

struct Shown {
    QImage image;
    std::int64_t atMs;
};

class GifAnimationTest : public ::testing::Test {
protected:
    QString path(const char* name = "a.gif") const { return dir.filePath(QString::fromLatin1(name)); }
    // The pictures written as an animation of `size` at `scale` that ends at
    // `endMs`, read back.
    DecodedGif Animate(QSize size, int scale, const std::vector<Shown>& frames, std::int64_t endMs) const
    {
        GifAnimation gif;
        EXPECT_EQ(ErrorText(gif.start(path(), size, scale, kPalette)), QString());
        for (const Shown& f : frames)
            EXPECT_EQ(ErrorText(gif.addFrame(f.image, f.atMs)), QString());
        EXPECT_EQ(ErrorText(gif.finish(endMs)), QString());
        DecodedGif decoded = DecodeGif(path());
        EXPECT_EQ(decoded.error, QString());
        return decoded;
    }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
};

struct Moment {
    int picture;
    std::int64_t atMs;
};
struct Expected {
    int picture;
    int delay;
};
struct TimingCase {
    const char* name;
    int scale;
    std::vector<Moment> moments;
    std::int64_t endMs;
    std::vector<Expected> frames;
};

TEST_F(GifAnimationTest, FramesShowTheirPicturesFromTheirMomentsRoundedToHundredths)
{
    const TimingCase cases[] = {
        {"whole hundredths",
         2,
         {{0, 0}, {1, 100}, {2, 250}, {3, 1003}},
         2000,
         {{0, 10}, {1, 15}, {2, 75}, {3, 100 + 100}}},
        // 0, 1.4, 2.8, 4.2, 5.6, 7.0 hundredths: the moments round, the delays follow.
        {"remainders carried",
         1,
         {{0, 0}, {1, 14}, {2, 28}, {3, 42}, {4, 56}, {5, 70}},
         70,
         {{1, 3}, {3, 3}, {5, 1 + 100}}},
        {"a picture shorter than 20 ms gives way", 3, {{0, 0}, {1, 5}, {2, 12}, {3, 40}}, 40, {{2, 4}, {3, 100}}},
        {"an equal picture adds nothing", 1, {{0, 0}, {1, 100}, {1, 200}}, 300, {{0, 10}, {1, 120}}},
        {"a change taken back at once", 2, {{0, 0}, {1, 3}, {0, 6}}, 100, {{0, 110}}},
        {"a clock that does not start at 0", 1, {{0, 5000}, {1, 5100}}, 5200, {{0, 10}, {1, 110}}},
        {"one picture", 4, {{7, 0}}, 0, {{7, 100}}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Shown> frames;
        for (const Moment& m : c.moments)
            frames.push_back({Numbered(m.picture), m.atMs});
        const DecodedGif decoded = Animate(kSize, c.scale, frames, c.endMs);
        EXPECT_EQ(decoded.width, kSize.width() * c.scale);
        EXPECT_EQ(decoded.height, kSize.height() * c.scale);
        ASSERT_EQ(decoded.frames.size(), c.frames.size());
        int total = 0;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(decoded.frames[i].picture, Enlarged(Numbered(c.frames[i].picture), c.scale)) << "frame " << i;
            EXPECT_EQ(decoded.frames[i].delay, c.frames[i].delay) << "frame " << i;
            EXPECT_EQ(decoded.frames[i].disposal, DISPOSE_DO_NOT) << "frame " << i;
            total += c.frames[i].delay;
        }
        // The whole length: from the first moment to the end, to the nearest
        // hundredth, and the one second of the last picture.
        const std::int64_t length = c.endMs - c.moments.front().atMs;
        EXPECT_EQ(decoded.totalDelay(), total);
        EXPECT_LE(std::abs((decoded.totalDelay() - kGifEndHold) * 10 - length), 5);
    }
}

TEST_F(GifAnimationTest, AnHourOfIrregularFramesIsRightToTenMilliseconds)
{
    GifAnimation gif;
    ASSERT_EQ(ErrorText(gif.start(path(), kSize, 1, kPalette)), QString());
    std::mt19937 random(7);
    std::int64_t at = 0;
    std::vector<std::int64_t> moments;
    for (int n = 0; at < 3600000; ++n) {
        moments.push_back(at);
        ASSERT_EQ(ErrorText(gif.addFrame(Numbered(n), at)), QString());
        at += 20 + static_cast<std::int64_t>(random() % 3000);
    }
    ASSERT_EQ(ErrorText(gif.finish(at)), QString());
    const DecodedGif decoded = DecodeGif(path());
    ASSERT_EQ(decoded.error, QString());
    // Every change is at least 20 ms after the one before: each one is a frame
    // and starts within 5 ms of its moment.
    ASSERT_EQ(decoded.frames.size(), moments.size());
    std::int64_t start = 0;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        EXPECT_LE(std::abs(start * 10 - moments[i]), 5) << "frame " << i;
        EXPECT_EQ(decoded.frames[i].picture, Numbered(static_cast<int>(i))) << "frame " << i;
        start += decoded.frames[i].delay;
    }
    EXPECT_LE(std::abs((start - kGifEndHold) * 10 - at), 5);
    EXPECT_EQ(decoded.frames.back().delay, (at + 5) / 10 - (moments.back() + 5) / 10 + kGifEndHold);
}

TEST_F(GifAnimationTest, APictureIsReadDuringTheCallOnly)
{
    // As the LCD hands its pixels over: one buffer, drawn anew after each
    // call, so a picture kept by reference would show a later one.
    QImage buffer(kSize, QImage::Format_RGB32);
    const QImage view(buffer.constBits(), kSize.width(), kSize.height(), buffer.bytesPerLine(), buffer.format());
    GifAnimation gif;
    ASSERT_EQ(ErrorText(gif.start(path(), kSize, 2, kPalette)), QString());
    const Moment moments[] = {{0, 0}, {1, 100}, {2, 105}, {3, 300}, {4, 600}};
    for (const Moment& m : moments) {
        buffer.fill(0); // nothing of the picture before is left to compare with
        const QImage picture = Numbered(m.picture);
        std::memcpy(buffer.bits(), picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()));
        ASSERT_EQ(ErrorText(gif.addFrame(view, m.atMs)), QString());
        buffer.fill(kPalette[2]);
    }
    ASSERT_EQ(ErrorText(gif.finish(700)), QString());
    const DecodedGif decoded = DecodeGif(path());
    ASSERT_EQ(decoded.error, QString());
    // Picture 1 gave way to picture 2, 5 ms later.
    const int expected[] = {0, 2, 3, 4};
    ASSERT_EQ(decoded.frames.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(decoded.frames[i].picture, Enlarged(Numbered(expected[i]), 2)) << "frame " << i;
}

TEST_F(GifAnimationTest, AFrameStoresTheRectangleThatChanged)
{
    const int scale = 3;
    QImage before = Numbered(0);
    QImage after = before;
    after.setPixel(4, 3, kPalette[2]);
    after.setPixel(9, 6, kPalette[0]);
    QImage third = after;
    third.setPixel(30, 17, kPalette[1]);
    const DecodedGif decoded = Animate(kSize, scale, {{before, 0}, {after, 500}, {third, 1000}}, 1000);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(decoded.frames[0].rect, QRect(0, 0, 31 * scale, 18 * scale));
    EXPECT_EQ(decoded.frames[1].rect, QRect(4 * scale, 3 * scale, 6 * scale, 4 * scale));
    EXPECT_EQ(decoded.frames[2].rect, QRect(30 * scale, 17 * scale, scale, scale));
    EXPECT_EQ(decoded.frames[1].picture, Enlarged(after, scale));
    EXPECT_EQ(decoded.frames[2].picture, Enlarged(third, scale));
    // The first frame has nothing under it to show through.
    EXPECT_EQ(decoded.frames[0].transparent, -1);
}

TEST_F(GifAnimationTest, UnchangedPixelsAreTransparentWhereThatPacksSmaller)
{
    const QSize size(60, 40);
    const QImage noise = Noise(size, 1);
    // Two corners change: the rectangle is the whole picture, and all but
    // two of its pixels can go transparent.
    QImage corners = noise;
    corners.setPixel(0, 0, noise.pixel(0, 0) == kPalette[0] ? kPalette[1] : kPalette[0]);
    corners.setPixel(59, 39, noise.pixel(59, 39) == kPalette[0] ? kPalette[1] : kPalette[0]);
    // One colour over all: plain, it is one run; with transparency it would
    // be the noise of the pixels that had that colour already.
    QImage plain(size, QImage::Format_RGB32);
    plain.fill(kPalette[2]);
    const DecodedGif decoded = Animate(size, 2, {{noise, 0}, {corners, 100}, {plain, 200}}, 300);
    ASSERT_EQ(decoded.frames.size(), 3u);
    EXPECT_EQ(decoded.frames[1].rect, QRect(0, 0, 120, 80));
    EXPECT_EQ(decoded.frames[1].transparent, kPalette.size());
    EXPECT_EQ(decoded.frames[1].picture, Enlarged(corners, 2));
    EXPECT_EQ(decoded.frames[2].transparent, -1);
    EXPECT_EQ(decoded.frames[2].picture, Enlarged(plain, 2));
}

TEST_F(GifAnimationTest, ADelayBeyondWhatAFrameHoldsIsCarriedByFramesThatChangeNothing)
{
    // The second picture 140 000 hundredths after the first.
    const DecodedGif decoded = Animate(kSize, 1, {{Numbered(0), 0}, {Numbered(1), 1400000}}, 1400000);
    ASSERT_EQ(decoded.frames.size(), 4u);
    EXPECT_EQ(decoded.frames[0].delay, 65535);
    EXPECT_EQ(decoded.frames[1].delay, 65535);
    EXPECT_EQ(decoded.frames[2].delay, 140000 - 2 * 65535);
    EXPECT_EQ(decoded.frames[3].delay, 100);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(decoded.frames[i].rect.size(), QSize(1, 1));
        EXPECT_EQ(decoded.frames[i].picture, Numbered(0));
    }
    EXPECT_EQ(decoded.frames[3].picture, Numbered(1));
}

TEST_F(GifAnimationTest, TheColourTableIsThePaletteAndATransparentEntry)
{
    // A colour outside the palette takes the nearest one.
    QImage off = Numbered(0);
    off.setPixel(0, 0, qRgb(10, 10, 10));
    const DecodedGif decoded = Animate(kSize, 1, {{off, 0}}, 0);
    EXPECT_EQ(decoded.signature, "GIF89a");
    EXPECT_TRUE(decoded.loops);
    ASSERT_EQ(decoded.palette.size(), 4);
    EXPECT_EQ(decoded.palette.mid(0, 3), kPalette);
    ASSERT_EQ(decoded.frames.size(), 1u);
    QImage nearest = Numbered(0);
    nearest.setPixel(0, 0, kPalette[2]);
    EXPECT_EQ(decoded.frames[0].picture, nearest);
}

TEST_F(GifAnimationTest, AMissingFolderFailsAtTheStartNamingTheFile)
{
    GifAnimation gif;
    const QString target = dir.filePath(QStringLiteral("no/such/a.gif"));
    const QString reason = ErrorText(gif.start(target, kSize, 1, kPalette));
    EXPECT_TRUE(reason.startsWith(target + QStringLiteral(": "))) << reason.toStdString();
    EXPECT_FALSE(gif.isOpen());
    EXPECT_NE(ErrorText(gif.addFrame(Numbered(0), 0)), QString());
}

TEST_F(GifAnimationTest, AFullDiskAbandonsTheFileAndLeavesNothingBehind)
{
    const QSize size(200, 100);
    GifAnimation gif;
    ASSERT_EQ(ErrorText(gif.start(path(), size, 2, kPalette)), QString());
    QString reason;
    {
        const FileSizeLimit limit(4096);
        // The frames are written by a thread of their own: the failure shows
        // at a later frame, or at the end.
        for (int n = 0; n < 20 && reason.isEmpty(); ++n)
            reason = ErrorText(gif.addFrame(Noise(size, static_cast<unsigned>(n)), n * 100));
        if (reason.isEmpty())
            reason = ErrorText(gif.finish(5000));
    }
    EXPECT_TRUE(reason.startsWith(path() + QStringLiteral(": "))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("too large"), Qt::CaseInsensitive)) << reason.toStdString();
    // The first frame goes out with the second: its moment is the one that failed.
    EXPECT_EQ(gif.failedAtMs(), 0);
    EXPECT_FALSE(gif.isOpen());
    EXPECT_NE(ErrorText(gif.finish(5000)), QString());
    EXPECT_EQ(entries(), QStringList());
}

// A character device (or a FIFO) takes the frames as they are written and
// is never replaced by a file. The device is a private null device, so that
// a writer that replaced it would harm nothing but the test.
TEST_F(GifAnimationTest, ACharacterDeviceIsWrittenIntoNotReplaced)
{
    const QString device = path("null");
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a character device here (it takes root): " << std::strerror(errno);
    GifAnimation gif;
    ASSERT_EQ(ErrorText(gif.start(device, kSize, 2, kPalette)), QString());
    ASSERT_EQ(ErrorText(gif.addFrame(Numbered(0), 0)), QString());
    ASSERT_EQ(ErrorText(gif.addFrame(Numbered(1), 100)), QString());
    EXPECT_GT(gif.bytesWritten(), 0);
    ASSERT_EQ(ErrorText(gif.finish(200)), QString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("null")});
}

TEST_F(GifAnimationTest, AnAnimationNotFinishedLeavesTheOldFile)
{
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        GifAnimation gif;
        ASSERT_EQ(ErrorText(gif.start(path(), kSize, 1, kPalette)), QString());
        ASSERT_EQ(ErrorText(gif.addFrame(Numbered(0), 0)), QString());
        ASSERT_EQ(ErrorText(gif.addFrame(Numbered(1), 100)), QString());
        EXPECT_GT(gif.bytesWritten(), 0);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.gif")});
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

} // namespace
} // namespace kv5
