// The picture check of `expect picture`: dot by dot against a golden picture
// at any whole scale, every differing dot counted and marked.
#include "script/PictureCheck.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kv5::testing {
namespace {

using script::ComparePicture;

// A small LCD-like picture: dark dots on a light ground in a pattern.
QImage Lcd()
{
    // 12 by 5 gives the 60 dots that the first test counts.
    QImage image(12, 5, QImage::Format_RGB32);
    // The remainder is 0 exactly where x and y agree modulo 5, so the dark dots run diagonally:
    // columns 0, 5 and 10 in row 0, then 1, 6 and 11 in row 1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x * 7 + y * 3) % 5 == 0 ? qRgb(20, 40, 20) : qRgb(150, 190, 120));
    return image;
}

// QImage::scaled defaults to the fast transformation, which repeats pixels without blending, so
// every dot becomes a block of one exact colour.
QImage Scaled(const QImage& image, int scale) { return image.scaled(image.size() * scale); }

TEST(PictureCheck, TheSamePictureAtAnyScaleHasNoDifference)
{
    for (int scale : {1, 2, 5, 8}) {
        const script::PictureCheck check = ComparePicture(Lcd(), Scaled(Lcd(), scale), QStringLiteral("g.png"));
        EXPECT_TRUE(check.problem.isEmpty()) << scale;
        EXPECT_EQ(check.differing, 0) << scale;
        EXPECT_EQ(check.dots, 60) << scale;
        EXPECT_TRUE(check.marked.isNull()) << scale;
    }
}

TEST(PictureCheck, OneChangedPixelIsOneDifferingDotMarkedWhereItIs)
{
    struct Case {
        // The pixels cover the first and last dot and the far corner of a scaled picture: 35,14
        // ends the 36 by 15 picture and belongs to dot 11,4.
        int scale, x, y;
    } cases[] = {{1, 0, 0}, {1, 11, 4}, {2, 7, 3}, {3, 35, 14}};
    for (const Case& c : cases) {
        QImage golden = Scaled(Lcd(), c.scale);
        // Blue is neither of the two colours of Lcd(), so the dot is sure to differ.
        golden.setPixel(c.x, c.y, qRgb(0, 0, 255));
        const script::PictureCheck check = ComparePicture(Lcd(), golden, QStringLiteral("g.png"));
        EXPECT_EQ(check.differing, 1) << c.scale << " " << c.x;
        ASSERT_EQ(check.marked.size(), golden.size());
        const int dotX = c.x / c.scale, dotY = c.y / c.scale;
        for (int y = 0; y < golden.height(); ++y)
            for (int x = 0; x < golden.width(); ++x) {
                const bool inDot = x / c.scale == dotX && y / c.scale == dotY;
                const QRgb lcd = Lcd().pixel(x / c.scale, y / c.scale);
                // The whole block of the dot must be marked, not just the changed pixel: at scale
                // 3 that is 9 pixels, while the other pixels keep the LCD's colour.
                EXPECT_EQ(check.marked.pixel(x, y) == lcd, !inDot) << x << "," << y;
            }
    }
}

TEST(PictureCheck, APictureThatDoesNotFitIsAProblemNamingTheFile)
{
    // In turn: no picture, a width that is no multiple, a height that is none although the width
    // is doubled, a whole scale beyond the accepted 8, and a golden smaller than the LCD.
    const QImage cases[] = {QImage(), QImage(13, 5, QImage::Format_RGB32), QImage(24, 11, QImage::Format_RGB32),
                            Scaled(Lcd(), 9), QImage(6, 5, QImage::Format_RGB32)};
    for (const QImage& golden : cases) {
        const script::PictureCheck check = ComparePicture(Lcd(), golden, QStringLiteral("dir/g.png"));
        EXPECT_TRUE(check.problem.startsWith(QStringLiteral("dir/g.png: "))) << check.problem.toStdString();
        // A count of 0 therefore does not mean a match by itself; problem has to be empty too.
        EXPECT_EQ(check.differing, 0);
    }
}

TEST(PictureCheck, TheDiffPictureLiesBesideTheGolden)
{
    // A .png ending is replaced whatever its case, and a name without one gets the new ending
    // appended.
    const std::pair<const char*, const char*> cases[] = {
        {"b2.png", "b2.diff.png"},     {"golden/b2.png", "golden/b2.diff.png"}, {"/tmp/x/B2.PNG", "/tmp/x/B2.diff.png"},
        {"./b2.png", "./b2.diff.png"}, {"picture", "picture.diff.png"},
    };
    for (const auto& [golden, diff] : cases)
        EXPECT_EQ(script::DiffPictureName(QString::fromLatin1(golden)), QString::fromLatin1(diff)) << golden;
}

} // namespace
} // namespace kv5::testing
