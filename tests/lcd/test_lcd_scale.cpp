// The LCD drawn at whole and fractional device-pixel ratios: every dot is a
// square of the same size in device pixels, the largest whole multiple of the
// display image that fits the control's box, centred in it.
#include "lcd/internal/LcdPaint.h"
#include "lcd/LcdSnapshot.h"
#include "LcdTestSupport.h"
#include "lcd/kaLCDDisplay.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kv5::lcdtest {
namespace {

struct Runs {
    int shortest = 1 << 30;
    bool allMultiples = true;
};

// The lengths of the runs of lit pixels along every line of `image`
// (horizontal lines, or vertical ones when `columns`), against the dot size.
Runs LitRuns(const QImage& image, bool columns, int dot)
{
    Runs runs;
    const int lines = columns ? image.width() : image.height();
    const int length = columns ? image.height() : image.width();
    for (int l = 0; l < lines; ++l) {
        int run = 0;
        for (int i = 0; i <= length; ++i) {
            const bool lit = i < length
                && (columns ? image.pixel(l, i) : image.pixel(i, l)) == kLitColour;
            if (lit) {
                ++run;
            } else if (run > 0) {
                runs.shortest = std::min(runs.shortest, run);
                runs.allMultiples = runs.allMultiples && run % dot == 0;
                run = 0;
            }
        }
    }
    return runs;
}

int CountOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// The box of pixels that are not the gap colour.
QRect DotArea(const QImage& image, QRgb gap)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != gap)
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST(LcdScale, EveryDotHasOneSizeAtWholeAndFractionalRatios)
{
    kaLCDDisplay lcd(IdleHost());
    LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::FromResource(101));
    // '.' lights single dots, so the shortest run is one dot.
    for (int r = 1; r <= 8; ++r)
        lcd.WriteText(QStringLiteral("A. 0g:M.W.%1 . .").arg(r).repeated(3), 0, static_cast<std::int16_t>(r));
    const QImage source = lcd.DisplayImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(source.size(), QSize(301, 72));
    const QRgb gap = source.pixel(0, 0);
    const int sourceLit = CountOf(source, kLitColour);
    const QRect sourceDots = DotArea(source, gap);

    struct Case {
        double ratio;
        int dot; // device pixels per dot
    };
    for (const Case c : std::vector<Case>{{1.0, 1}, {1.25, 1}, {1.5, 1}, {2.0, 2}, {2.5, 2}, {3.0, 3}}) {
        // The whole device pixels of the control's box (at 1.25 the control
        // covers 376.25 x 90 of them).
        const QSize box(static_cast<int>(301 * c.ratio), static_cast<int>(72 * c.ratio));
        QImage shown(box, QImage::Format_RGB32);
        shown.setDevicePixelRatio(c.ratio);
        shown.fill(Qt::red);
        lcd.render(&shown);
        shown.setDevicePixelRatio(1);

        EXPECT_EQ(CountOf(shown, kLitColour), sourceLit * c.dot * c.dot) << "ratio " << c.ratio;
        for (const bool columns : {false, true}) {
            const Runs runs = LitRuns(shown, columns, c.dot);
            EXPECT_EQ(runs.shortest, c.dot) << "ratio " << c.ratio << (columns ? " columns" : " rows");
            EXPECT_TRUE(runs.allMultiples) << "ratio " << c.ratio << (columns ? " columns" : " rows");
        }
        // The dots keep their place in the image and sit in the middle of the box.
        const QRect dots = DotArea(shown, gap);
        EXPECT_EQ(dots.size(), sourceDots.size() * c.dot) << "ratio " << c.ratio;
        const int left = dots.left(), right = box.width() - 1 - dots.right();
        const int top = dots.top(), bottom = box.height() - 1 - dots.bottom();
        EXPECT_LE(std::abs(left - right), 1) << "ratio " << c.ratio;
        EXPECT_LE(std::abs(top - bottom), 1) << "ratio " << c.ratio;
        EXPECT_EQ(CountOf(shown, qRgb(255, 0, 0)), 0) << "ratio " << c.ratio << ": box not filled";
    }
}

TEST(LcdScale, WholeScaleIsTheLargestThatFits)
{
    struct Case {
        int width, height, expected;
    };
    for (const Case c : std::vector<Case>{{301, 72, 1}, {376, 90, 1}, {451, 108, 1}, {602, 144, 2},
                                          {602, 143, 1}, {903, 216, 3}, {1000, 150, 2}, {100, 20, 1}})
        EXPECT_EQ(lcd::WholeScaleFor(c.width, c.height, QSize(301, 72)), c.expected)
            << c.width << " x " << c.height;
}

// At a whole ratio the control shows its display image exactly, every pixel
// made ratio x ratio device pixels, as it did before fractional ratios were
// handled.
TEST(LcdScale, AtAWholeRatioThePaintIsTheDisplayImageEnlarged)
{
    kaLCDDisplay lcd(IdleHost());
    LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::FromResource(101));
    for (int r = 1; r <= 8; ++r)
        lcd.WriteText(QStringLiteral("Row %1: AaZz 09 \u00e9\u20ac").arg(r), r % 3, static_cast<std::int16_t>(r));
    for (const int ratio : {1, 2, 3}) {
        QImage shown(301 * ratio, 72 * ratio, QImage::Format_RGB32);
        shown.setDevicePixelRatio(ratio);
        shown.fill(Qt::red);
        lcd.render(&shown);
        shown.setDevicePixelRatio(1);
        EXPECT_TRUE(SameColours(shown, LcdSnapshot(lcd, ratio))) << "ratio " << ratio;
    }
}

} // namespace
} // namespace kv5::lcdtest
