// The run-time error, the current error, the error line and the 16-bit Boolean.
#include "base/Bool16.h"
#include "base/ErrorLine.h"
#include "base/RuntimeError.h"

#include <gtest/gtest.h>

namespace kv5 {
namespace {

TEST(RuntimeError, RaiseThrowsAndKeepsTheCurrentErrorUntilCleared)
{
    // The current error outlives the exception, so anything left by an earlier test in this
    // process is cleared first.
    ClearError();
    try {
        RaiseError(err::GetNotSupportedAtRuntime, QStringLiteral("kaLCDDisplay"));
        // Reached only if RaiseError comes back without throwing; FAIL then ends the test at once.
        FAIL() << "RaiseError returned";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 393);
        EXPECT_EQ(e.info().Source, QStringLiteral("kaLCDDisplay"));
        EXPECT_EQ(e.info().Description, QStringLiteral("Get not supported at runtime"));
    }
    // Catching the exception does not reset the current error: number and source stay readable
    // after the handler until ClearError.
    EXPECT_EQ(Err().Number, 393);
    EXPECT_EQ(Err().Source, QStringLiteral("kaLCDDisplay"));
    ClearError();
    EXPECT_EQ(Err().Number, 0);
    EXPECT_TRUE(Err().Source.isEmpty());
}

TEST(RuntimeError, GivenDescriptionAndHelpAreKept)
{
    try {
        RaiseError(err::ObjectErrorBase + 5001, QStringLiteral("CHive.GetIndex"), QStringLiteral("Invalid Index."),
                   QStringLiteral("help.chm"), 12);
    } catch (const RuntimeError& e) {
        // ObjectErrorBase is -2147221504, so adding 5001 gives -2147216503; custom numbers stay
        // negative.
        EXPECT_EQ(e.number(), -2147216503);
        EXPECT_EQ(e.info().Description, QStringLiteral("Invalid Index."));
        EXPECT_EQ(e.info().HelpFile, QStringLiteral("help.chm"));
        EXPECT_EQ(e.info().HelpContext, 12);
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("Invalid Index.")), -1);
    }
    ClearError();
}

TEST(Bool16, TrueIsAllBitsAndToggleIsComplement)
{
    EXPECT_EQ(True16, -1);
    EXPECT_EQ(Not16(True16), False16);
    EXPECT_EQ(Not16(False16), True16);
    // A stored 1 is True and toggles to -2, which is still True.
    EXPECT_TRUE(IsTrue(1));
    // The complement flips all 16 bits: 0x0001 becomes 0xFFFE, which is -2. Only 0 is False, so
    // toggling gives False for -1 alone.
    EXPECT_EQ(Not16(1), -2);
    EXPECT_TRUE(IsTrue(Not16(1)));
}

} // namespace
} // namespace kv5

namespace kv5 {
namespace {

TEST(ErrorLine, IsOneLineAfterTheProgramsName)
{
    ::testing::internal::CaptureStderr();
    // Written before any name is set, so it shows the default prefix. The double line break
    // collapses into one space, as does the single one.
    WriteErrorLine(QStringLiteral("Chyba 9\n\nmemory.bin: Přístup\nodepřen"));
    SetErrorLineProgram(QStringLiteral("kv5"));
    WriteErrorLine(QStringLiteral("script.txt:3: unknown key"));
    // The name is shared by the whole process, so the default is put back for later tests.
    SetErrorLineProgram(QStringLiteral("Kv5_emulator"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kv5_emulator: Chyba 9 memory.bin: Přístup odepřen\n"
                                                        "kv5: script.txt:3: unknown key\n");
}

} // namespace
} // namespace kv5
