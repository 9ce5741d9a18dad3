// The display image against the text buffer: whenever no write is being
// typed, every cell shows the glyph of its buffer character. A fixed-seed run
// of random operations on the virtual clock, and the case that once broke it.
#include "LcdTestSupport.h"
#include "base/Win1252.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace kv5 {
namespace {

using lcdtest::CellShowsCode;
using lcdtest::LayOutSynthetic;
using lcdtest::SyntheticCharset;
using lcdtest::TimeWhen;

constexpr int kCols = 12;
constexpr int kRows = 4;

class LcdDifferential : public ::testing::Test {
protected:
    LcdDifferential() { LayOutSynthetic(lcd, kCols, kRows, charset); }

    // Every cell against its buffer character, as the display draws it: the
    // character's code, or a space for a code the character set lacks; and
    // the right border in the gap colour.
    ::testing::AssertionResult ShowsTheBuffer() const
    {
        for (int r = 1; r <= rows; ++r) {
            const QString text = lcd.RowText(r);
            for (int c = 1; c <= cols; ++c) {
                int code = c <= text.size() ? AnsiCode(text[c - 1]) : 32;
                if (code < 32 || code > lcd.MaxChar())
                    code = 32;
                ::testing::AssertionResult cell = CellShowsCode(lcd, r, c, charset, code);
                if (!cell)
                    return cell << "; row " << r << " holds \"" << text.toStdString() << '"';
            }
        }
        for (int y = 0; y < lcd::kCellHeight * rows; ++y)
            if (lcdtest::DisplayPixel(lcd, lcd::kCellWidth * cols, y) != (lcd::kGapColour & 0xFFFFFFu))
                return ::testing::AssertionFailure() << "right border at y = " << y;
        return ::testing::AssertionSuccess();
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    // Letters that repeat, so that writes often leave a row's text as it
    // was; a tab and characters beyond ASCII and beyond the small set.
    QString RandomText()
    {
        const QString alphabet = QStringLiteral("CCCC  ab\tZ\u00e9\u20ac~");
        QString text;
        const int length = pick(0, cols + 2);
        for (int i = 0; i < length; ++i)
            text += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        return text;
    }

    void RandomWrite()
    {
        const QString text = RandomText();
        const auto align = static_cast<std::int32_t>(pick(0, 3));
        const auto row = static_cast<std::int16_t>(pick(-1, rows));
        // Inside the caller's contract: a centred or right-aligned text
        // from a later column fits in what is left of the row.
        auto col = static_cast<std::int16_t>(pick(1, cols + 1));
        if ((align == 1 || align == 2) && text.size() > cols - col + 1)
            col = 1;
        lcd.WriteText(text, align, row, col);
        log << "write \"" << text.toStdString() << "\" " << align << ' ' << row << ' ' << col << '\n';
    }

    void RandomSpeed()
    {
        const int speeds[] = {0, 0, 1, 3, 100};
        const int speed = speeds[pick(0, 4)];
        lcd.setWriteSpeed(static_cast<std::int16_t>(speed));
        log << "speed " << speed << '\n';
    }

    void RandomRun()
    {
        const int ms = pick(1, 40);
        host.runFor(ms);
        log << "run " << ms << " ms\n";
    }

    void RandomCharset()
    {
        const bool small = pick(0, 1) == 1;
        lcd.setCharset(Picture::fromImage(small ? smallCharset : charset));
        log << "charset " << (small ? "small" : "full") << '\n';
    }

    void RandomScrollable()
    {
        const bool scrollable = pick(0, 1) == 1;
        lcd.setScrollable(scrollable);
        log << "scrollable " << scrollable << '\n';
    }

    VirtualEventHost host;
    ScopedRoutineHost routineHost{host}; // graphic mode's filter pumps events
    // Both sets draw a code with the same pixels; the smaller ends at 127.
    const QImage charset = SyntheticCharset(224);
    const QImage smallCharset = SyntheticCharset(96);
    kaLCDDisplay lcd{host};
    int cols = kCols;
    int rows = kRows;
    std::mt19937 random{20240917};
    std::ostringstream log; // the operations so far, for a failure message
};

// At WriteSpeed 100 a write to row 2 is being typed when a queued change to
// speed 0 takes effect; a write at once then puts C's in row 2, the typing
// draws its characters over them, and the same write again must draw the
// C's once more.
TEST_F(LcdDifferential, RowWrittenAtOnceDuringATypingIsDrawnAgainByTheSameWrite)
{
    lcd.setWriteSpeed(100);
    lcd.WriteText(QStringLiteral("AAAA"), 0, 1);
    lcd.setWriteSpeed(0); // queued behind the typing
    ASSERT_GE(TimeWhen(host, [&] { return !lcd.IsTyping(); }), 0);
    ASSERT_TRUE(lcd.IsProcessingCommands());
    lcd.WriteText(QStringLiteral("BBBBBBBB"), 0, 2); // typed: the speed is still 100
    ASSERT_TRUE(lcd.IsTyping());
    host.runFor(1); // the processor applies the speed change
    ASSERT_EQ(lcd.WriteSpeed(), 0);
    ASSERT_TRUE(lcd.IsTyping());

    const QString cs = QStringLiteral("CCCCCCCC");
    lcd.WriteText(cs, 0, 2);
    ASSERT_GE(TimeWhen(host, [&] { return !lcd.IsTyping(); }), 0);
    lcd.WriteText(cs, 0, 2);
    EXPECT_TRUE(ShowsTheBuffer());
    for (int c = 1; c <= cs.size(); ++c)
        EXPECT_TRUE(CellShowsCode(lcd, 2, c, charset, 'C')) << "column " << c;
}

TEST_F(LcdDifferential, RandomOperationsKeepTheDisplayShowingTheBuffer)
{
    constexpr int kSteps = 5000;
    int checked = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int kind = pick(0, 99);
        if (kind < 45) {
            RandomWrite();
        } else if (kind < 50) {
            lcd.Clear();
            log << "clear\n";
        } else if (kind < 58) {
            RandomSpeed();
        } else if (kind < 90) {
            RandomRun();
        } else if (kind < 93) {
            lcd.setMode(0); // a new layout
            log << "reset\n";
        } else if (kind < 96) {
            RandomCharset();
        } else {
            RandomScrollable();
        }
        if (!lcd.IsTyping()) {
            ++checked;
            ASSERT_TRUE(ShowsTheBuffer()) << "after step " << step << ":\n" << log.str();
        }
    }
    // The run compared the display often, not only at a few idle moments.
    EXPECT_GT(checked, kSteps / 4);
}

// The same with the layout changing under the text: Mode 0, 1 and 2 (which
// keeps the grid and the buffer as they are), a Drawing set or taken away,
// AutoSize, and the grid size set in the designer. The display shows the
// buffer whenever no write is typed, except from graphic mode on (the
// picture), or after a new character set or grid size in Mode 2 (which lays
// nothing out), until text mode lays the display out again.
TEST_F(LcdDifferential, RandomLayoutChangesKeepTheDisplayShowingTheBuffer)
{
    QImage picture(40, 25, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 10, (x + y) % 2 * 255));
    bool mayDiffer = false;
    constexpr int kSteps = 5000;
    int checked = 0;
    for (int step = 0; step < kSteps; ++step) {
        const int kind = pick(0, 99);
        if (kind < 25) {
            RandomWrite();
        } else if (kind < 40) {
            // A whole row of one of two texts: rows often come to hold what
            // they held before a layout, a clear or a scroll drew over them.
            const QString text =
                pick(0, 1) == 1 ? QString(cols, QLatin1Char('C')) : QStringLiteral("ab").repeated(cols).left(cols);
            const auto row = static_cast<std::int16_t>(pick(1, rows));
            lcd.WriteText(text, 0, row);
            log << "write \"" << text.toStdString() << "\" 0 " << row << " 1\n";
        } else if (kind < 45) {
            lcd.Clear();
            log << "clear\n";
        } else if (kind < 52) {
            RandomSpeed();
        } else if (kind < 80) {
            RandomRun();
        } else if (kind < 86) {
            const int mode = pick(0, 2);
            lcd.setMode(mode);
            mayDiffer = mode == 1 || (mode == 2 && mayDiffer);
            log << "mode " << mode << '\n';
        } else if (kind < 89) {
            RandomCharset();
            mayDiffer = mayDiffer || lcd.Mode() == 2;
        } else if (kind < 91) {
            RandomScrollable();
        } else if (kind < 94) {
            const bool on = pick(0, 1) == 1;
            lcd.setAutoSize(on);
            log << "autosize " << on << '\n';
        } else if (kind < 97) {
            const int which = pick(0, 2);
            lcd.setDrawing(which == 0 ? nullptr : which == 1 ? Picture::empty() : Picture::fromImage(picture));
            log << "drawing " << which << '\n';
        } else {
            cols = pick(1, kCols + 2);
            rows = pick(1, kRows + 1);
            lcd.setDesignMode(true);
            lcd.setTotalCols(static_cast<std::int16_t>(cols));
            lcd.setTotalRows(static_cast<std::int16_t>(rows));
            lcd.setDesignMode(false);
            mayDiffer = mayDiffer || lcd.Mode() == 2;
            log << "grid " << cols << " x " << rows << '\n';
        }
        if (!lcd.IsTyping() && !mayDiffer) {
            ++checked;
            ASSERT_TRUE(ShowsTheBuffer()) << "after step " << step << ":\n" << log.str();
        }
    }
    EXPECT_GT(checked, kSteps / 5);
    EXPECT_TRUE(host.messageBoxes().empty());
}

} // namespace
} // namespace kv5
