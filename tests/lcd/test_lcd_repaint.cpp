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
    lcd.setCharset(Picture::FromImage(SyntheticCharset(224)));
    EXPECT_GE(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abc"), 0, 1); }), 1);
    EXPECT_TRUE(CellShowsCode(lcd, 1, 1, SyntheticCharset(224), 'a'));
    // A clear leaves blank rows: writing blanks paints nothing, text does.
    lcd.Clear();
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QString(10, QLatin1Char(' ')), 0, 2); }), 0);
    EXPECT_EQ(PaintsAfter([&] { lcd.WriteText(QStringLiteral("abc"), 0, 1); }), 1);
}

} // namespace
} // namespace kv5
