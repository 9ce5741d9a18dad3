// The control's properties, its fixed size and how it is painted.
#include "LcdTestSupport.h"
#include "base/RuntimeError.h"

#include <QPainter>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace kv5 {
namespace {

using lcdtest::LayOut;
using lcdtest::LayOutSynthetic;
using lcdtest::SyntheticCharset;

// Runs `call` and returns the number of the run-time error it raised, 0 if none.
int ErrorOf(const std::function<void()>& call)
{
    // Only a RuntimeError is turned into a number; another exception type passes through and fails
    // the test.
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

TEST(LcdProperties, ANewControlIsABlank16By2Grid)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    lcd.setDesignMode(true);
    lcd.UserControl_InitProperties();
    EXPECT_EQ(lcd.TotalCols(), 16);
    EXPECT_EQ(lcd.TotalRows(), 2);
    EXPECT_FALSE(lcd.AutoSize());
    EXPECT_EQ(lcd.Mode(), 0);
    EXPECT_TRUE(lcd.Scrollable());
    EXPECT_EQ(lcd.WriteSpeed(), 0);
    ASSERT_TRUE(lcd.Drawing());
    EXPECT_EQ(lcd.Drawing()->type(), Picture::Type::None);
    // 16 columns of 6 pixels plus the border column give 97, and 2 rows of 9 pixels give 18.
    EXPECT_EQ(lcd.size(), QSize(97, 18));
    EXPECT_EQ(lcd.RowText(1), QString(16, QLatin1Char(' ')));
    // The highest code the set can show is 32, the space, so the 'H' (72) and 'i' (105) written
    // next both become spaces in the row text.
    EXPECT_EQ(lcd.MaxChar(), 32);
    // The built-in character set shows every character as a blank cell.
    lcd.WriteText(QStringLiteral("Hi"));
    EXPECT_EQ(lcd.RowText(1), QString(16, QLatin1Char(' ')));
    EXPECT_TRUE(lcdtest::CellIsBlank(lcd, 1, 1));
    EXPECT_TRUE(lcdtest::CellIsBlank(lcd, 1, 2));
}

TEST(LcdProperties, TheGridSizeCannotBeReadOrSetByTheRunningProgram)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOut(lcd, 50, 8);
    // Clearing first ensures that the number read from Err() below comes from these calls. Each
    // error is both thrown and recorded, and the record outlasts the catch.
    ClearError();
    EXPECT_EQ(ErrorOf([&] { lcd.TotalCols(); }), 393);
    EXPECT_EQ(ErrorOf([&] { lcd.TotalRows(); }), 393);
    EXPECT_EQ(Err().Number, 393);
    EXPECT_EQ(ErrorOf([&] { lcd.setTotalCols(20); }), 382);
    EXPECT_EQ(ErrorOf([&] { lcd.setTotalRows(4); }), 382);
    EXPECT_EQ(Err().Number, 382);
    EXPECT_EQ(lcd.size(), QSize(301, 72)) << "nothing changed";
    // Reading the grid size raises 393 at run time, so the stored values can be checked only after
    // going back to design mode.
    lcd.setDesignMode(true);
    EXPECT_EQ(lcd.TotalCols(), 50);
    EXPECT_EQ(lcd.TotalRows(), 8);
}

TEST(LcdProperties, TheDesignerIgnoresAGridSizeBelowOne)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 50, 8, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("kept"));
    lcd.setDesignMode(true);
    QSignalSpy reports(&lcd, &kaLCDDisplay::PropertyChanged);
    // Zero, the value just below it and the lowest 16-bit number each go to both setters, and none
    // of the six calls may store or report anything.
    for (const std::int16_t value : {0, -1, -32768}) {
        lcd.setTotalCols(value);
        lcd.setTotalRows(value);
    }
    EXPECT_EQ(reports.count(), 0);
    EXPECT_EQ(lcd.TotalCols(), 50);
    EXPECT_EQ(lcd.TotalRows(), 8);
    EXPECT_EQ(lcd.size(), QSize(301, 72));
    // An accepted grid size blanks the rows, so surviving text shows that no new layout took
    // place.
    EXPECT_TRUE(lcd.RowText(1).startsWith(QStringLiteral("kept"))) << "the display was not reset";
}

TEST(LcdProperties, ANewGridSizeLaysTheDisplayOutAnew)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("text"));
    lcd.setDesignMode(true);
    lcd.setTotalCols(3);
    lcd.setTotalRows(4);
    // 3 x 6 + 1 = 19 and 4 x 9 = 36. The widget and its bitmap must both follow the new grid.
    EXPECT_EQ(lcd.size(), QSize(19, 36));
    EXPECT_EQ(lcd.DisplayBitmap().size(), QSize(19, 36));
    EXPECT_EQ(lcd.ScreenText(), QStringLiteral("   \n   \n   \n   "));
    EXPECT_EQ(lcd.CursorRow(), 1) << "a new layout leaves the cursor row";
}

TEST(LcdProperties, EverySetterThatStoresReportsItsKey)
{
    struct Case {
        const char* key;
        std::function<void(kaLCDDisplay&)> set;
    };
    // WriteSpeed gets 0, the value a new control already has: a setter reports because it stored,
    // not because the value differs.
    const Case cases[] = {
        {"AutoSize", [](kaLCDDisplay& l) { l.setAutoSize(true); }},
        {"Charset", [](kaLCDDisplay& l) { l.setCharset(nullptr); }},
        {"Drawing", [](kaLCDDisplay& l) { l.setDrawing(nullptr); }},
        {"Mode", [](kaLCDDisplay& l) { l.setMode(2); }},
        {"Scrollable", [](kaLCDDisplay& l) { l.setScrollable(false); }},
        {"TotalCols",
         [](kaLCDDisplay& l) {
             // The spy is already listening here, so the count of one also requires that switching
             // to design mode reports nothing.
             l.setDesignMode(true);
             l.setTotalCols(20);
         }},
        {"TotalRows",
         [](kaLCDDisplay& l) {
             l.setDesignMode(true);
             l.setTotalRows(3);
         }},
        {"WriteSpeed", [](kaLCDDisplay& l) { l.setWriteSpeed(0); }},
    };
    for (const Case& c : cases) {
        // A fresh control for each case keeps the design mode and values set by one case out of
        // the next.
        kaLCDDisplay lcd{lcdtest::IdleHost()};
        LayOut(lcd, 16, 2);
        QSignalSpy reports(&lcd, &kaLCDDisplay::PropertyChanged);
        c.set(lcd);
        ASSERT_EQ(reports.count(), 1) << c.key;
        EXPECT_EQ(reports.at(0).at(0).toString(), QString::fromLatin1(c.key));
    }
}

TEST(LcdProperties, SettersStoreTheirValues)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOut(lcd, 16, 2);
    const PictureRef drawing = Picture::fromImage(SyntheticCharset(2));
    lcd.setAutoSize(true);
    lcd.setDrawing(drawing);
    lcd.setScrollable(false);
    // Neither the negative speed nor the Mode of 7 below is clamped or refused; both read back as
    // given.
    lcd.setWriteSpeed(-5);
    lcd.setMode(7);
    EXPECT_TRUE(lcd.AutoSize());
    EXPECT_EQ(lcd.Drawing(), drawing);
    EXPECT_FALSE(lcd.Scrollable());
    EXPECT_EQ(lcd.WriteSpeed(), -5);
    EXPECT_EQ(lcd.Mode(), 7);
}

TEST(LcdProperties, ScrollableRedrawsNothing)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("abc"));
    const QImage before = lcd.DisplayImage();
    lcd.setScrollable(false);
    EXPECT_EQ(lcd.DisplayImage(), before);
    EXPECT_EQ(lcd.RowText(1), QStringLiteral("abc       "));
}

TEST(LcdProperties, AutoSizeAndDrawingInTextModeBlankTheDisplay)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("abc"));
    lcd.setDrawing(Picture::empty());
    EXPECT_EQ(lcd.RowText(1), QString(10, QLatin1Char(' ')));
    EXPECT_TRUE(lcdtest::CellIsBlank(lcd, 1, 1));
    // The display is blank by now, so text has to be written again for the AutoSize setter to have
    // something to erase. This write names no row and goes to the one after the cursor row, which
    // is why row 2 is checked afterwards.
    lcd.WriteText(QStringLiteral("abc"));
    lcd.setAutoSize(true);
    EXPECT_EQ(lcd.RowText(2), QString(10, QLatin1Char(' ')));
    EXPECT_TRUE(lcdtest::CellIsBlank(lcd, 2, 1));
}

// ---- Size --------------------------------------------------------------------

TEST(LcdSize, TheHostCannotGiveTheControlAnotherSize)
{
    QWidget host;
    // The host widget owns the control and deletes it as its child.
    auto* lcd = new kaLCDDisplay(lcdtest::IdleHost(), &host);
    LayOut(*lcd, 50, 8);
    host.show();
    EXPECT_EQ(lcd->size(), QSize(301, 72));

    // The size limits are still in force here, so Qt itself holds the widget at its fixed size.
    lcd->resize(100, 40);
    EXPECT_EQ(lcd->size(), QSize(301, 72));

    // A host that lifts the size limits first still finds the size put back.
    lcd->setMinimumSize(0, 0);
    // With both limits lifted, Qt lets the resize through, and the control has to restore its size
    // itself.
    lcd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    lcd->resize(100, 40);
    EXPECT_EQ(lcd->size(), QSize(301, 72));
    lcd->setGeometry(5, 5, 640, 480);
    EXPECT_EQ(lcd->size(), QSize(301, 72));
    EXPECT_EQ(lcd->DisplayBitmap().size(), QSize(301, 72));
}

TEST(LcdSize, AResizeWhileHiddenIsPutBackWhenShown)
{
    QWidget host;
    auto* lcd = new kaLCDDisplay(lcdtest::IdleHost(), &host);
    LayOut(*lcd, 50, 8);
    lcd->setMinimumSize(0, 0);
    lcd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Qt holds back the resize event of a hidden widget until it is shown, so the size is not
    // expected to be right yet at this point.
    lcd->resize(20, 20);
    // Showing the host also shows its child, which then gets the pending resize event and corrects
    // its size.
    host.show();
    EXPECT_EQ(lcd->size(), QSize(301, 72));
}

// ---- Painting ------------------------------------------------------------------

TEST(LcdPaint, EveryDotStaysASharpSquareOnADenseScreen)
{
    kaLCDDisplay lcd{lcdtest::IdleHost()};
    LayOutSynthetic(lcd, 10, 2, SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("A0g~"));
    const QImage dots = lcd.DisplayImage();
    for (const int ratio : {1, 2, 3}) {
        QImage screen(dots.size() * ratio, QImage::Format_RGB32);
        // The image has ratio times as many pixels each way, but with this setting the control
        // still paints in its own logical size, so one dot should cover ratio x ratio pixels.
        screen.setDevicePixelRatio(ratio);
        screen.fill(Qt::white);
        lcd.render(&screen);
        int wrong = 0;
        // Integer division maps each screen pixel to its dot: at ratio 3, pixel (7, 5) belongs to
        // dot (2, 1). A blurred or shifted edge would differ from that dot's colour. Counting the
        // mismatches gives one failure per ratio instead of one per pixel.
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                wrong += screen.pixel(x, y) != dots.pixel(x / ratio, y / ratio);
        EXPECT_EQ(wrong, 0) << "device-pixel ratio " << ratio;
    }
}

} // namespace
} // namespace kv5
