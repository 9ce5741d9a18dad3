// SetWindowIcon: which windows get which icon, in which order, at which size,
// and loading the program's icon groups.
#include "winapi/User32.h"
#include "imaging/modXPIcon.h"

#include <QDialog>
#include <QIcon>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace kv5 {
namespace {

using namespace user32;

// The images of group "AAA" by number: 6/7/8 are the 32-bit 48, 32 and 16.
constexpr std::uint16_t k48x32Bit = 6;
constexpr std::uint16_t k32x32Bit = 7;
constexpr std::uint16_t k16x32Bit = 8;

// The metrics and the message log live outside the fixture and outlast a test, so both are reset
// around each one. A test here starts with 32 and 16 pixel icons and an empty log, and can compare
// the log with exactly what its own call sent.
class WindowIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSystemMetrics(32, 16);
        ClearSentMessages();
    }
    void TearDown() override
    {
        ClearSystemMetricsForTest();
        ClearSentMessages();
    }
    // Width and height get the same number, since the tests expect square icons.
    static void SetSystemMetrics(int large, int small)
    {
        SetSystemMetricForTest(SM_CXICON, large);
        SetSystemMetricForTest(SM_CYICON, large);
        SetSystemMetricForTest(SM_CXSMICON, small);
        SetSystemMetricForTest(SM_CYSMICON, small);
    }
    // A shared load gives the same handle again for the same name and size. That is why a test can
    // load the icon itself after the call and compare handles with the ones that were sent. It
    // returns 0 when the load fails.
    static LPARAM Load(const char* name, int size)
    {
        return static_cast<LPARAM>(LoadImageA(ProgramInstance(), name, IMAGE_ICON, size, size, LR_SHARED));
    }
    // The message as the log should hold it: the role, ICON_BIG or ICON_SMALL, travels in wParam
    // and the icon handle in lParam.
    static SentMessage Set(HWND window, WPARAM role, LPARAM icon)
    {
        return {window, WM_SETICON, role, icon};
    }
};

TEST_F(WindowIcon, WithoutTheOwnerFlagOnlyTheWindowChanges)
{
    QWidget owner;
    // A QDialog with a parent is still a window of its own, with the parent as its owner; the
    // parent also deletes it.
    QDialog* dialog = new QDialog(&owner);
    const HWND hOwner = WindowHandle(&owner), hDialog = WindowHandle(dialog);
    ASSERT_EQ(GetWindow(hDialog, GW_OWNER), hOwner);

    SetWindowIcon(hDialog, QStringLiteral("AAA"), false);

    const LPARAM big = Load("AAA", 32), small = Load("AAA", 16);
    // Were both loads to fail here and in the call, the handles would be 0 on both sides and the
    // comparison below would pass without an icon.
    ASSERT_NE(big, 0);
    ASSERT_NE(small, 0);
    const std::vector<SentMessage> expected{Set(hDialog, ICON_BIG, big), Set(hDialog, ICON_SMALL, small)};
    EXPECT_EQ(SentMessages(), expected);
    EXPECT_EQ(IconsOf(hOwner).big, 0u);
    EXPECT_EQ(IconsOf(hOwner).small, 0u);
}

// The search for the outermost owner ends at the window itself, which is then sent to once as the
// top and once as the window.
TEST_F(WindowIcon, AWindowWithoutOwnerIsItsOwnTopAndGetsEachIconTwice)
{
    QWidget window;
    const HWND h = WindowHandle(&window);

    SetWindowIcon(h, QStringLiteral("AAA"), true);

    const LPARAM big = Load("AAA", 32), small = Load("AAA", 16);
    const std::vector<SentMessage> expected{Set(h, ICON_BIG, big), Set(h, ICON_BIG, big),
                                            Set(h, ICON_SMALL, small), Set(h, ICON_SMALL, small)};
    EXPECT_EQ(SentMessages(), expected);
    EXPECT_EQ(IconsOf(h).big, static_cast<HICON>(big));
    EXPECT_EQ(IconsOf(h).small, static_cast<HICON>(small));
}

TEST_F(WindowIcon, NestedOwnersGiveTheOutermostOwnerAndTheWindowNotTheOneBetween)
{
    QWidget outer;
    QDialog* middle = new QDialog(&outer);
    QDialog* inner = new QDialog(middle);
    const HWND hOuter = WindowHandle(&outer), hMiddle = WindowHandle(middle), hInner = WindowHandle(inner);

    SetWindowIcon(hInner, QStringLiteral("AAA"), true);

    const LPARAM big = Load("AAA", 32), small = Load("AAA", 16);
    // The order goes by size first: the big icon to the top and then the window, after that the
    // small one in the same order. Comparing whole vectors also catches a message too many, such
    // as one to the middle dialog.
    const std::vector<SentMessage> expected{Set(hOuter, ICON_BIG, big), Set(hInner, ICON_BIG, big),
                                            Set(hOuter, ICON_SMALL, small), Set(hInner, ICON_SMALL, small)};
    EXPECT_EQ(SentMessages(), expected);
    EXPECT_EQ(IconsOf(hMiddle).big, 0u);
    EXPECT_EQ(IconsOf(hMiddle).small, 0u);
}

TEST_F(WindowIcon, ExplicitOwnersAreFollowedToTheTopAsWell)
{
    // These widgets have no Qt parent. The chain c, b, a exists through SetWindowOwner alone, so
    // the walk must follow owners set that way too.
    QWidget a, b, c;
    const HWND ha = WindowHandle(&a), hb = WindowHandle(&b), hc = WindowHandle(&c);
    ASSERT_TRUE(SetWindowOwner(hc, hb));
    ASSERT_TRUE(SetWindowOwner(hb, ha));

    SetWindowIcon(hc, QStringLiteral("AAA"), true);

    ASSERT_EQ(SentMessages().size(), 4u);
    EXPECT_EQ(SentMessages()[0].window, ha);
    EXPECT_EQ(SentMessages()[1].window, hc);
    EXPECT_EQ(IconsOf(hb).big, 0u);
}

TEST_F(WindowIcon, TheWidgetShowsTheBigAndTheSmallIcon)
{
    QWidget window;
    SetWindowIcon(WindowHandle(&window), QStringLiteral("AAA"), false);
    // An icon holding a single image could be scaled to either size when drawn; the list of sizes
    // shows that both images were really put in.
    const QList<QSize> sizes = window.windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    const QImage big = window.windowIcon().pixmap(QSize(32, 32)).toImage();
    ASSERT_EQ(big.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0) << "transparent corner";
    const QColor title(big.pixel(5, 7));
    EXPECT_GT(title.blue(), 0xC0);
    EXPECT_LT(title.red(), 0x60);
    EXPECT_EQ(big.pixel(15, 20), qRgb(255, 255, 255)) << "white client area";
}

// The loads ask for the system's icon sizes and get the best-matching image.
TEST_F(WindowIcon, TheSystemSizesChooseTheImages)
{
    struct Case {
        int large, small;
        std::uint16_t bigImage, smallImage;
    };
    // The expected image is the one nearest in size: 20 is 4 away from 16 but 12 away from 32, so
    // it takes the 16. 64 is beyond the largest of the three, so the 48 is enlarged.
    const Case cases[] = {
        {32, 16, k32x32Bit, k16x32Bit},
        {48, 16, k48x32Bit, k16x32Bit},
        {48, 32, k48x32Bit, k32x32Bit},
        {40, 24, k48x32Bit, k32x32Bit}, // halfway between two sizes: the larger
        {64, 20, k48x32Bit, k16x32Bit},
    };
    QWidget window;
    const HWND h = WindowHandle(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.large << "/" << c.small);
        // The metrics must be set before the call, which picks its sizes from them. The same
        // window serves every case, so each call also has to replace the icons of the one before.
        SetSystemMetrics(c.large, c.small);
        SetWindowIcon(h, QStringLiteral("AAA"), false);
        const IconInfo* big = FindIcon(IconsOf(h).big);
        const IconInfo* small = FindIcon(IconsOf(h).small);
        ASSERT_NE(big, nullptr);
        ASSERT_NE(small, nullptr);
        // The imageId tells which stored image was chosen, while the image has already been
        // scaled; at 40 pixels, for example, the id is that of the 48 image and the size is 40.
        EXPECT_EQ(big->imageId, c.bigImage);
        EXPECT_EQ(small->imageId, c.smallImage);
        EXPECT_EQ(big->image.size(), QSize(c.large, c.large)) << "made to the size asked for";
        EXPECT_EQ(small->image.size(), QSize(c.small, c.small));
    }
}

TEST_F(WindowIcon, AMissingGroupSendsNoIcon)
{
    QWidget window;
    const HWND h = WindowHandle(&window);
    // The window gets real icons first, so that their removal can be seen. The log is then cleared
    // to leave just the messages of the second call.
    SetWindowIcon(h, QStringLiteral("AAA"), false);
    ClearSentMessages();

    SetWindowIcon(h, QStringLiteral("NONE"), true);

    // A load that fails does not stop the sending: handle 0 goes out in the usual order, twice per
    // size because the window is its own top.
    const std::vector<SentMessage> expected{Set(h, ICON_BIG, 0), Set(h, ICON_BIG, 0),
                                            Set(h, ICON_SMALL, 0), Set(h, ICON_SMALL, 0)};
    EXPECT_EQ(SentMessages(), expected);
    EXPECT_EQ(IconsOf(h).big, 0u);
    EXPECT_TRUE(window.windowIcon().availableSizes().isEmpty()) << "the icons were taken away";
}

TEST_F(WindowIcon, WindowZeroHasNoTopAndOnlyItselfIsSent)
{
    SetWindowIcon(0, QStringLiteral("AAA"), true);
    // Two messages instead of four: without a top, the big and the small icon are sent once each,
    // to window 0.
    ASSERT_EQ(SentMessages().size(), 2u);
    EXPECT_EQ(SentMessages()[0].window, 0u);
    EXPECT_EQ(SentMessages()[1].window, 0u);
}

TEST(LoadImageGroup, SharedLoadsGiveOneHandlePerNameAndSize)
{
    const HANDLE a = LoadImageA(ProgramInstance(), "AAA", IMAGE_ICON, 32, 32, LR_SHARED);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(LoadImageA(ProgramInstance(), "AAA", IMAGE_ICON, 32, 32, LR_SHARED), a);
    EXPECT_EQ(LoadImageA(ProgramInstance(), "aaa", IMAGE_ICON, 32, 32, LR_SHARED), a)
        << "resource names do not depend on case";
    EXPECT_NE(LoadImageA(ProgramInstance(), "AAA", IMAGE_ICON, 16, 16, LR_SHARED), a);

    // A name of # and a decimal number means the resource with that number, not one with that text
    // as its name.
    const HANDLE one = LoadImageA(ProgramInstance(), "#1", IMAGE_ICON, 32, 32, LR_SHARED);
    ASSERT_NE(one, 0u);
    EXPECT_NE(one, a) << "another group, another icon";
    EXPECT_EQ(FindIcon(one)->image, FindIcon(a)->image) << "group 1 holds the same images";
}

TEST(LoadImageGroup, UnsupportedLoadsGiveNoIcon)
{
    // Each call below departs in one argument from a load that works, so the 0 can be put down to
    // that argument.
    const HINSTANCE self = ProgramInstance();
    EXPECT_EQ(LoadImageA(self + 0x10000, "AAA", IMAGE_ICON, 32, 32, LR_SHARED), 0u) << "another module";
    EXPECT_EQ(LoadImageA(self, "AAA", 0 /* IMAGE_BITMAP */, 32, 32, LR_SHARED), 0u);
    EXPECT_EQ(LoadImageA(self, "AAA", IMAGE_ICON, 32, 32, 0), 0u) << "only shared loads";
    // What follows the # is not a number, so it names no group.
    EXPECT_EQ(LoadImageA(self, "#x", IMAGE_ICON, 32, 32, LR_SHARED), 0u);
    EXPECT_EQ(LoadImageA(self, "BBB", IMAGE_ICON, 32, 32, LR_SHARED), 0u);
}

} // namespace
} // namespace kv5
