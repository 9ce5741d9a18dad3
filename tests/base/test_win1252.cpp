// Text to the LCD's 8-bit codes.
#include "base/Win1252.h"

#include <gtest/gtest.h>

namespace kv5 {
namespace {

TEST(Win1252, CodesOfTheCodePage)
{
    struct Case {
        char16_t ch;
        int code;
    };
    const Case cases[] = {
        {u'A', 65},    {u' ', 32},    {u'\t', 9},    {0x7F, 127},   {0x20AC, 128}, {0x2026, 133},  {0x2018, 145},
        {0x2019, 146}, {0x201C, 147}, {0x201D, 148}, {0x2013, 150}, {0x2014, 151}, {0x0160, 138},  {0x017D, 142},
        {0x0178, 159}, {0x00A0, 160}, {0x00E8, 232}, {0x00FF, 255}, {0x00C1, 193}, {0x0081, 0x81},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiCode(QChar(c.ch)), c.code) << "U+" << std::hex << int(c.ch);
}

TEST(Win1252, CharactersOutsideTheCodePageTakeTheirBaseLetterOrAQuestionMark)
{
    EXPECT_EQ(AnsiCode(QChar(0x010D)), 'c'); // c with caron
    EXPECT_EQ(AnsiCode(QChar(0x0159)), 'r'); // r with caron
    EXPECT_EQ(AnsiCode(QChar(0x016F)), 'u'); // u with ring
    EXPECT_EQ(AnsiCode(QChar(0x011B)), 'e'); // e with caron
    EXPECT_EQ(AnsiCode(QChar(0x03A9)), '?'); // Greek capital omega
    EXPECT_EQ(AnsiCode(QChar(0x4E2D)), '?'); // a CJK ideograph
    EXPECT_EQ(AnsiCode(QChar(0xD83D)), '?'); // a surrogate half
    EXPECT_EQ(AnsiCode(QChar(0x0085)), '?'); // a C1 control that 1252 lacks
}

TEST(Win1252, EveryCodeRoundTrips)
{
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(AnsiCode(CharFromAnsi(static_cast<std::uint8_t>(code))), code) << code;
}

} // namespace
} // namespace kv5
