// Graphic mode: the picture Drawing in the LCD's two colours instead of the grid.
#include "LcdTestSupport.h"
#include "imaging/mFilterG.h"

#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::CellShowsCode;
using lcdtest::LayOutSynthetic;
using lcdtest::SameColours;
using lcdtest::SyntheticCharset;

// A picture with light and dark areas in several colours, so that the filter
// has work to do and every pixel's place matters.
QImage TestPicture(int width, int height)
{
    // The red and green values vary from pixel to pixel, and blue alternates between 0 and 200 in
    // blocks of 5 x 4. Pixel (5, 0), for example, is (35, 25, 200). A shifted or wrongly cut
    // picture therefore does not match by chance.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * x + y) % 256, ((x / 5 + y / 4) % 2) * 200));
    return image;
}

class LcdGraphic : public ::testing::Test {
protected:
    // Ten columns and two rows give 10 * 6 + 1 = 61 by 2 * 9 = 18 pixels, the grid size the tests
    // below expect.
    LcdGraphic() { LayOutSynthetic(lcd, 10, 2, charset); }

    // `image` as the filter of graphic mode leaves it.
    static QImage Filtered(const QImage& image)
    {
        QImage bitmap = image.convertToFormat(QImage::Format_RGB32);
        std::int32_t progress = 0;
        FilterPicture(bitmap, 15, progress);
        return bitmap;
    }
    // The control's background colour with `picture` at its top-left corner.
    static QImage OnBackground(const QImage& picture, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(lcd::kGapColour);
        for (int y = 0; y < std::min(size.height(), picture.height()); ++y)
            for (int x = 0; x < std::min(size.width(), picture.width()); ++x)
                image.setPixel(x, y, picture.pixel(x, y));
        return image;
    }

    // Members are built in this order and destroyed in reverse. The host comes first because both
    // the routine host and the control are constructed with it and must be gone before it is.
    VirtualEventHost host;
    ScopedRoutineHost routineHost{host}; // the filter pumps its events
    const QImage charset = SyntheticCharset(224);
    kaLCDDisplay lcd{host};
};

TEST_F(LcdGraphic, WithoutAutoSizeTheGridSizeStaysAndThePictureIsCut)
{
    const QImage picture = TestPicture(400, 100);
    lcd.setDrawing(Picture::fromImage(picture));
    lcd.setMode(1);
    EXPECT_EQ(lcd.size(), QSize(61, 18));
    // The picture is cut to the grid size first and filtered afterwards; the expected image keeps
    // that order.
    const QImage expected = Filtered(picture.copy(0, 0, 61, 18));
    EXPECT_TRUE(SameColours(lcd.DisplayImage(), expected));
    // Every re-layout filters the unfiltered Drawing again.
    lcd.setAutoSize(false);
    EXPECT_TRUE(SameColours(lcd.DisplayImage(), expected));
    EXPECT_TRUE(host.messageBoxes().empty());
}

TEST_F(LcdGraphic, ASmallPictureIsFilteredWithTheBackgroundAroundIt)
{
    const QImage picture = TestPicture(30, 10);
    lcd.setDrawing(Picture::fromImage(picture));
    lcd.setMode(1);
    // The background goes through the filter together with the picture, so it does not keep the
    // plain gap colour.
    EXPECT_TRUE(SameColours(lcd.DisplayImage(), Filtered(OnBackground(picture, QSize(61, 18)))));
}

TEST_F(LcdGraphic, WithAutoSizeTheControlTakesThePicturesSize)
{
    const QImage picture = TestPicture(100, 40);
    lcd.setMode(1);
    lcd.setDrawing(Picture::fromImage(picture));
    lcd.setAutoSize(true);
    EXPECT_EQ(lcd.size(), QSize(100, 40));
    EXPECT_EQ(lcd.DisplayBitmap().size(), QSize(100, 40));
    EXPECT_EQ(lcd.DrawingRecord().bmWidth, 100);
    EXPECT_EQ(lcd.DrawingRecord().bmHeight, 40);
    EXPECT_TRUE(SameColours(lcd.DisplayImage(), Filtered(picture)));
}

TEST_F(LcdGraphic, AnEmptyPictureWithAutoSizeKeepsTheGridSizeAndTheLastRecord)
{
    lcd.setAutoSize(true);
    lcd.setMode(1);
    EXPECT_EQ(lcd.DrawingRecord().bmWidth, 0) << "nothing read yet";
    lcd.setDrawing(Picture::fromImage(TestPicture(100, 40)));
    // With no picture size to take, the control falls back to the 61 x 18 grid, while the record
    // still describes the 100 x 40 picture before it.
    lcd.setDrawing(Picture::empty());
    EXPECT_EQ(lcd.size(), QSize(61, 18));
    EXPECT_EQ(lcd.DrawingRecord().bmWidth, 100);
    EXPECT_EQ(lcd.DrawingRecord().bmHeight, 40);
    EXPECT_TRUE(host.messageBoxes().empty()) << "no 0 x 0 image for the filter";
}

TEST_F(LcdGraphic, WithoutADrawingNoFilterRuns)
{
    lcd.setDrawing(nullptr);
    lcd.setMode(1);
    EXPECT_EQ(lcd.size(), QSize(61, 18));
    // The filter would have turned the background into light blue and black.
    QImage background(61, 18, QImage::Format_RGB32);
    background.fill(lcd::kGapColour);
    EXPECT_TRUE(SameColours(lcd.DisplayImage(), background));
}

TEST_F(LcdGraphic, TextChangesNothingAndTextModeComesBackBlank)
{
    // The Drawing and AutoSize are set before the write because either one, set in text mode, lays
    // the display out again and blanks the buffer.
    lcd.setDrawing(Picture::fromImage(TestPicture(100, 40)));
    lcd.setAutoSize(true);
    lcd.WriteText(QStringLiteral("text"), 0, 2);
    lcd.setMode(1);
    const QImage shown = lcd.DisplayImage();
    // Neither the write to row 1 nor the one without a row moves the cursor in graphic mode; it
    // stays at row 2 from the write made in text mode.
    lcd.WriteText(QStringLiteral("more"), 0, 1);
    lcd.WriteText(QStringLiteral("next"));
    lcd.Clear();
    EXPECT_EQ(lcd.DisplayImage(), shown);
    EXPECT_EQ(lcd.RowText(2), QStringLiteral("text      ")) << "the buffer is left as it was";
    EXPECT_EQ(lcd.CursorRow(), 2);

    // AutoSize is still on, but it has no effect on the size in text mode: the control returns to
    // the grid's 61 x 18.
    lcd.setMode(0);
    EXPECT_EQ(lcd.size(), QSize(61, 18));
    EXPECT_EQ(lcd.ScreenText(), QStringLiteral("          \n          "));
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 10; ++c)
            ASSERT_TRUE(CellShowsCode(lcd, r, c, charset, ' ')) << r << ", " << c;
    EXPECT_EQ(lcd.CursorRow(), 2);
}

// The display of graphic mode as it was before the LCD drew on Qt's images:
// character set 101, a written row, then a picture as Drawing with and
// without AutoSize, filtered over the grid.
TEST(LcdGraphicPixels, AreThoseItShowedBefore)
{
    const auto pattern = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * x + y * 5) % 256, ((x ^ y) * 7) % 256));
        return image;
    };
    for (const bool autoSize : {false, true}) {
        SCOPED_TRACE(autoSize ? "AutoSize on" : "AutoSize off");
        kaLCDDisplay lcd(lcdtest::IdleHost());
        lcdtest::LayOut(lcd, 50, 8);
        lcd.setCharset(Picture::fromResource(101));
        lcd.WriteText(QStringLiteral("Hello"), 0, 1, 1);
        lcd.setAutoSize(autoSize);
        lcd.setDrawing(Picture::fromImage(pattern(100, 40)));
        lcd.setMode(1);
        const QImage expected =
            QImage(QStringLiteral(KV5_SOURCE_DIR "/tests/lcd/fixtures/lcd-graphic-autosize%1.png").arg(autoSize))
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(lcd.DisplayImage(), expected);
        EXPECT_EQ(lcd.size(), expected.size());
    }
}

} // namespace
} // namespace kv5
