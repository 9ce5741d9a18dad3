// The LCD drawn at whole and fractional device-pixel ratios: at a whole
// ratio every dot is a square of the same size in device pixels; at a
// fractional one the picture fills the box, sharp inside every dot.
#include "LcdTestSupport.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "lcd/LcdSnapshot.h"
#include "lcd/internal/LcdPaint.h"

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
            const bool lit = i < length && (columns ? image.pixel(l, i) : image.pixel(i, l)) == kLitColour;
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

// The LCD with text in every row, painted at `ratio` into an image of the
// whole device pixels its box covers.
struct Painted {
    QImage source; // the display image
    QImage shown;  // what the paint event drew, in device pixels
};

Painted PaintAt(kaLCDDisplay& lcd, double ratio)
{
    Painted p;
    p.source = lcd.DisplayImage().convertToFormat(QImage::Format_RGB32);
    // The whole device pixels of the control's box (at 1.25 the control
    // covers 376.25 x 90 of them).
    const QSize box(static_cast<int>(p.source.width() * ratio), static_cast<int>(p.source.height() * ratio));
    p.shown = QImage(box, QImage::Format_RGB32);
    p.shown.setDevicePixelRatio(ratio);
    p.shown.fill(Qt::red);
    lcd.render(&p.shown);
    p.shown.setDevicePixelRatio(1);
    return p;
}

void WriteDots(kaLCDDisplay& lcd)
{
    LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::fromResource(101));
    // '.' lights single dots, so the shortest run is one dot.
    for (int r = 1; r <= 8; ++r)
        lcd.WriteText(QStringLiteral("A. 0g:M.W.%1 . .").arg(r).repeated(3), 0, static_cast<std::int16_t>(r));
}

using Channel = int (*)(QRgb);
constexpr Channel kChannels[] = {qRed, qGreen, qBlue};

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
           && std::abs(qBlue(a) - qBlue(b)) <= 1;
}

TEST(LcdScale, EveryDotIsASquareOfOneSizeAtAWholeRatio)
{
    kaLCDDisplay lcd(IdleHost());
    WriteDots(lcd);
    for (const int dot : {1, 2, 3}) {
        const Painted p = PaintAt(lcd, dot);
        ASSERT_EQ(p.source.size(), QSize(301, 72));
        EXPECT_EQ(CountOf(p.shown, kLitColour), CountOf(p.source, kLitColour) * dot * dot) << "ratio " << dot;
        for (const bool columns : {false, true}) {
            const Runs runs = LitRuns(p.shown, columns, dot);
            EXPECT_EQ(runs.shortest, dot) << "ratio " << dot << (columns ? " columns" : " rows");
            EXPECT_TRUE(runs.allMultiples) << "ratio " << dot << (columns ? " columns" : " rows");
        }
        EXPECT_EQ(CountOf(p.shown, qRgb(255, 0, 0)), 0) << "ratio " << dot << ": box not filled";
    }
}

// At a fractional ratio the picture fills the box to the pixel. A device
// pixel that lies wholly inside one image pixel's place shows that pixel's
// colour; only a device pixel across an image pixel's edge is a blend, and
// then of the two image pixels on either side of that edge.
TEST(LcdScale, AFractionalRatioFillsTheBoxBlendingOnlyAcrossDotEdges)
{
    kaLCDDisplay lcd(IdleHost());
    WriteDots(lcd);
    for (const double ratio : {1.25, 1.5, 1.75, 2.5}) {
        const Painted p = PaintAt(lcd, ratio);
        const QImage& src = p.source;
        const QImage& out = p.shown;
        EXPECT_EQ(CountOf(out, qRgb(255, 0, 0)), 0) << "ratio " << ratio << ": box not filled";
        // Where image pixel i lies in device pixels along an axis.
        const double kx = static_cast<double>(out.width()) / src.width();
        const double ky = static_cast<double>(out.height()) / src.height();
        int exact = 0, blended = 0;
        for (int y = 0; y < out.height(); ++y) {
            const int iy = std::min(static_cast<int>(y / ky), src.height() - 1);
            const bool insideY = (y + 1) <= (iy + 1) * ky + 1e-9;
            for (int x = 0; x < out.width(); ++x) {
                const int ix = std::min(static_cast<int>(x / kx), src.width() - 1);
                const bool insideX = (x + 1) <= (ix + 1) * kx + 1e-9;
                const QRgb shown = out.pixel(x, y);
                if (insideX && insideY) {
                    ++exact;
                    ASSERT_TRUE(Near(shown, src.pixel(ix, iy))) << "ratio " << ratio << " at " << x << "," << y;
                    continue;
                }
                ++blended;
                // A blend lies between the colours of the image pixels it covers.
                const int x1 = insideX ? ix : std::min(ix + 1, src.width() - 1);
                const int y1 = insideY ? iy : std::min(iy + 1, src.height() - 1);
                const QRgb corners[] = {src.pixel(ix, iy), src.pixel(x1, iy), src.pixel(ix, y1), src.pixel(x1, y1)};
                for (const Channel channel : kChannels) {
                    int lo = 255, hi = 0;
                    for (const QRgb c : corners) {
                        lo = std::min(lo, channel(c));
                        hi = std::max(hi, channel(c));
                    }
                    ASSERT_GE(channel(shown), lo - 1) << "ratio " << ratio << " at " << x << "," << y;
                    ASSERT_LE(channel(shown), hi + 1) << "ratio " << ratio << " at " << x << "," << y;
                }
            }
        }
        // At most one device pixel across each edge: the blends are the edge
        // columns and rows only, one per image pixel along each axis.
        EXPECT_LE(blended, out.width() * src.height() + out.height() * src.width()) << "ratio " << ratio;
        EXPECT_GT(exact, 0) << "ratio " << ratio;
    }
}

// At a whole ratio the control shows its display image exactly, every pixel
// made ratio x ratio device pixels, as it did before fractional ratios were
// handled.
TEST(LcdScale, AtAWholeRatioThePaintIsTheDisplayImageEnlarged)
{
    kaLCDDisplay lcd(IdleHost());
    LayOut(lcd, 50, 8);
    lcd.setCharset(Picture::fromResource(101));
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
