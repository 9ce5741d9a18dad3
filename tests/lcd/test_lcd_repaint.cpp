// A write asks for a repaint only when a row comes to show new text: the
// firmware rewrites its rows on every pass, and an idle screen must not
// repaint the window a thousand times a second.
#include "LcdTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <functional>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

using namespace lcdtest;

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class LcdRepaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        LayOutSynthetic(lcd, 10, 4, SyntheticCharset(224));
        lcd.show();
        QApplication::processEvents();
        lcd.installEventFilter(&counter);
    }
    // Paint events delivered for what the step asked.
    int PaintsAfter(const std::function<void()>& step)
    {
        QApplication::processEvents();
        counter.paints = 0;
        step();
        QApplication::processEvents();
        return counter.paints;
    }

    kaLCDDisplay lcd{lcdtest::IdleHost()};
    PaintCounter counter;
};

TEST_F(LcdRepaint, RewritingARowWithItsOwnTextPaintsNothing)
{
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abc"), 0, 1); }), 1);
    EXPECT_EQ(PaintsAfter([&] {
                  for (int i = 0; i < 20; ++i)
                      lcd.WriteText(QStringLiteral("abc"), 0, 1);
              }),
              0);
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abd"), 0, 1); }), 1);
    EXPECT_TRUE(CellShowsCode(lcd, 1, 3, SyntheticCharset(224), 'd'));
}

TEST_F(LcdRepaint, ARowShowsItsTextAgainAfterEveryRebuild)
{
    lcd.WriteText(QStringLiteral("abc"), 0, 1);
    // A new character set blanks the display; the same text must then be
    // drawn and painted again.
    lcd.setCharset(Picture::fromImage(SyntheticCharset(224)));
    EXPECT_GE(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abc"), 0, 1); }), 1);
    EXPECT_TRUE(CellShowsCode(lcd, 1, 1, SyntheticCharset(224), 'a'));
    // A clear leaves blank rows: writing blanks paints nothing, text does.
    lcd.Clear();
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QString(10, QLatin1Char(' ')), 0, 2); }), 0);
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abc"), 0, 1); }), 1);
}

// Whatever draws over a row that the display showed, a later write of the
// row's own text draws the whole row again.
TEST(LcdRowSkip, AWriteOfARowsOwnTextDrawsItAgainAfterWhatDrewOverIt)
{
    VirtualEventHost host;
    ScopedRoutineHost routineHost(host); // graphic mode's filter pumps events
    const QImage charset = SyntheticCharset(224);
    // The same layout with lit and unlit dots swapped: every glyph differs.
    QImage inverted = charset.copy();
    for (int y = 0; y < inverted.height(); ++y)
        for (int x = 0; x < inverted.width(); ++x)
            if (inverted.pixel(x, y) == kLitColour)
                inverted.setPixel(x, y, lcd::kUnlitColour);
            else if (inverted.pixel(x, y) == lcd::kUnlitColour)
                inverted.setPixel(x, y, kLitColour);
    QImage picture(61, 27, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 9, (x / 3 + y) % 2 * 255));
    const QString abc = QStringLiteral("abc       ");
    const QString blank(10, QLatin1Char(' '));

    struct Case {
        const char* name;
        // Draws over rows 1 (abc) and 2 (blank); gives the character set then in use.
        std::function<const QImage*(kaLCDDisplay&)> drawOver;
    };
    const Case cases[] = {
        {"a new character set in Mode 2, which lays nothing out",
         [&](kaLCDDisplay& lcd) {
             lcd.setMode(2);
             lcd.setCharset(Picture::fromImage(inverted));
             return &inverted;
         }},
        {"graphic mode, then Mode 2, which keeps the buffer",
         [&](kaLCDDisplay& lcd) {
             lcd.setMode(1); // a Drawing set in text mode would blank the buffer
             lcd.setDrawing(Picture::fromImage(picture));
             lcd.setMode(2);
             return &charset;
         }},
        {"graphic mode without a picture, then Mode 2",
         [&](kaLCDDisplay& lcd) {
             lcd.setMode(1);
             lcd.setMode(2);
             return &charset;
         }},
        {"text mode and its rows, set while the picture is filtered",
         [&](kaLCDDisplay& lcd) {
             lcd.setMode(1);
             host.at(host.nowMs(), [&] {
                 lcd.setMode(0);
                 lcd.WriteText(abc, 0, 1);
             });
             lcd.setDrawing(Picture::fromImage(picture)); // its picture lands over the rows
             EXPECT_EQ(lcd.Mode(), 0);
             return &charset;
         }},
    };
    for (const Case& c : cases) {
        kaLCDDisplay lcd(host);
        LayOutSynthetic(lcd, 10, 3, charset);
        lcd.WriteText(abc, 0, 1);
        const QImage* shownSet = c.drawOver(lcd);
        ASSERT_EQ(lcd.RowText(1), abc) << c.name;
        ASSERT_EQ(lcd.RowText(2), blank) << c.name;
        ASSERT_FALSE(CellShowsCode(lcd, 1, 1, *shownSet, 'a')) << c.name << ": nothing drew over row 1";
        lcd.WriteText(abc, 0, 1);
        lcd.WriteText(blank, 0, 2);
        for (int col = 1; col <= 10; ++col) {
            EXPECT_TRUE(CellShowsCode(lcd, 1, col, *shownSet, abc[col - 1].unicode())) << c.name << ", row 1";
            EXPECT_TRUE(CellShowsCode(lcd, 2, col, *shownSet, ' ')) << c.name << ", row 2";
        }
    }
    EXPECT_TRUE(host.messageBoxes().empty());
}

} // namespace
} // namespace kv5
