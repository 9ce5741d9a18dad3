// The LCD control as a widget over a model: its size follows the model's
// sizing, it shows the model's pixels (also after partial repaints), passes
// the model's reports on, and outlives a model that goes first.
#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "lcd/LcdTestSupport.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace kv5 {
namespace {

// Compares a kaLCDDisplay with the LcdModel it shows: its size, its pixels on the screen, its
// signals and what happens when the model is destroyed first. LayOutModel switches the model into
// design mode for its initial properties and grid, switches back and then loads a synthetic
// character set. The tests hand a model of their own to the widget, before or after this layout,
// except the last, where the widget holds its model itself.
void LayOutModel(LcdModel& model, int cols, int rows)
{
    model.setDesignMode(true);
    model.UserControl_InitProperties();
    model.setTotalCols(static_cast<std::int16_t>(cols));
    model.setTotalRows(static_cast<std::int16_t>(rows));
    model.setDesignMode(false);
    model.setCharset(Picture::fromImage(lcdtest::SyntheticCharset(224)));
}

TEST(LcdWidget, TakesTheModelsSizeAndKeepsIt)
{
    LcdModel model(lcdtest::IdleHost());
    LayOutModel(model, 10, 2);
    kaLCDDisplay lcd(model);
    // Each column takes 6 pixels plus 1 for the whole width, each row 9: 10 * 6 + 1 = 61 and 2 * 9
    // = 18.
    EXPECT_EQ(lcd.size(), QSize(61, 18)) << "a model set up already";
    EXPECT_EQ(lcd.sizeHint(), QSize(61, 18));

    model.setDesignMode(true);
    model.setTotalRows(3);
    EXPECT_EQ(lcd.size(), QSize(61, 27)) << "the model's sizing resizes the widget";

    lcd.resize(200, 10);
    EXPECT_EQ(lcd.size(), QSize(61, 27)) << "a size given by the host is undone";

    LcdModel later(lcdtest::IdleHost());
    kaLCDDisplay early(later);
    LayOutModel(later, 4, 1);
    EXPECT_EQ(early.size(), QSize(25, 9)) << "a model set up after the widget was made";
}

// What the screen shows of the widget after the event loop painted it.
QImage Shown(kaLCDDisplay& lcd)
{
    // The pending paint has to run first. The window is then read from the screen, since grab()
    // would repaint the whole widget and hide an update area that was too small.
    QCoreApplication::processEvents();
    return lcd.screen()->grabWindow(lcd.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(LcdWidget, ShowsTheModelsPixelsAfterEveryChange)
{
    LcdModel model(lcdtest::IdleHost());
    LayOutModel(model, 10, 3);
    kaLCDDisplay lcd(model);
    lcd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lcd));
    ASSERT_EQ(Shown(lcd), model.DisplayImage()) << "the first paint";

    // Each of these repaints only the area it drew.
    model.WriteText(QStringLiteral("abc"), 0, 2);
    EXPECT_EQ(Shown(lcd), model.DisplayImage()) << "a row written";
    // Both writes wait for one paint, so neither may replace the other's update area.
    model.WriteText(QStringLiteral("xyz"), 2, 3);
    model.WriteText(QStringLiteral("q"), 0, 1);
    EXPECT_EQ(Shown(lcd), model.DisplayImage()) << "two rows written between paints";
    model.Clear();
    EXPECT_EQ(Shown(lcd), model.DisplayImage()) << "cleared";
}

TEST(LcdWidget, PassesTheModelsReportsOn)
{
    LcdModel model(lcdtest::IdleHost());
    LayOutModel(model, 10, 2);
    kaLCDDisplay lcd(model);
    QSignalSpy properties(&lcd, &kaLCDDisplay::PropertyChanged);
    QSignalSpy display(&lcd, &kaLCDDisplay::DisplayChanged);

    model.setScrollable(false);
    ASSERT_EQ(properties.size(), 1);
    EXPECT_EQ(properties.at(0).at(0).toString(), QStringLiteral("Scrollable"));
    EXPECT_TRUE(display.isEmpty()) << "Scrollable draws nothing";

    lcd.WriteText(QStringLiteral("hi"), 0, 1);
    EXPECT_FALSE(display.isEmpty());
    // The row reads back padded with spaces to its 10 columns.
    EXPECT_EQ(model.RowText(1), QStringLiteral("hi        ")) << "the widget writes into its model";
}

TEST(LcdWidget, OutlivesAModelThatGoesFirst)
{
    auto model = std::make_unique<LcdModel>(lcdtest::IdleHost());
    LayOutModel(*model, 10, 2);
    kaLCDDisplay lcd(*model);
    // The widget does not own this model. The grab below forces a paint with no model left.
    model.reset();
    const QImage painted = lcd.grab().toImage();
    EXPECT_EQ(painted.size(), QSize(61, 18)) << "the widget keeps its size and paints nothing";
}

TEST(LcdWidget, AControlOfItsOwnHoldsItsModel)
{
    kaLCDDisplay lcd(lcdtest::IdleHost());
    lcdtest::LayOutSynthetic(lcd, 10, 2, lcdtest::SyntheticCharset(224));
    lcd.WriteText(QStringLiteral("own"), 0, 1);
    EXPECT_EQ(lcd.model().RowText(1), QStringLiteral("own       "));
    EXPECT_EQ(lcd.size(), QSize(61, 18));
    EXPECT_EQ(lcd.DisplayImage(), lcd.model().DisplayImage());
}

} // namespace
} // namespace kv5
