// The window's controls, captions and borders, and the key layout that the
// first resize makes under the LCD's soft-key labels.
#include "frontend/window/WindowSession.h"

#include "base/Twips.h"

#include <QGroupBox>

#include <vector>

namespace kv5::windowtest {
namespace {

// Measures the window's widgets in twips and compares them with the layout, first as built and
// then after a resize. Widget pixels go through InTwips and layout figures through Expected, so
// both sides carry the same pixel rounding before they meet as TwipsGeometry values. Some tests
// read the form straight after Form(); others queue a probe with At, queue the close, and check
// the gathered values once Run() has returned.
struct TwipsGeometry {
    int left, top, width, height;
    bool operator==(const TwipsGeometry&) const = default;
};

// Lets a failed EXPECT_EQ print the four figures instead of raw bytes; it stays in the struct's
// namespace so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const TwipsGeometry& g)
{
    return os << g.left << ", " << g.top << ", " << g.width << " x " << g.height;
}

TwipsGeometry InTwips(const QWidget& w)
{
    return {PixelsToTwips(w.x()), PixelsToTwips(w.y()), PixelsToTwips(w.width()), PixelsToTwips(w.height())};
}

// Each figure is the nearest whole pixel of the layout's twips.
TwipsGeometry Expected(int left, int top, int width, int height)
{
    return {PixelsToTwips(TwipsToPixels(left)), PixelsToTwips(TwipsToPixels(top)), PixelsToTwips(TwipsToPixels(width)),
            PixelsToTwips(TwipsToPixels(height))};
}

using Layout = WindowSession;

TEST_F(Layout, ControlsSitAtTheirPlacesWithTheirCaptions)
{
    frmKv5& f = Form();
    struct Case {
        QWidget* control;
        QWidget* container;
        TwipsGeometry geometry;
        QString caption;
    };
    // Widgets with neither a title nor a button text give an empty string, matching the {}
    // captions of the LCD and the text box.
    const auto caption = [](QWidget* w) {
        if (auto* box = qobject_cast<QGroupBox*>(w))
            return box->title();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        return QString();
    };
    // Run() is not called here, so these are the places before the first resize: key 2 is still at
    // 1440, not yet at 1410.
    const std::vector<Case> cases{
        {&f.Frame1(), &f, Expected(120, 120, 5055, 2055), QStringLiteral("Emulator: ")},
        {&f.LCD(), &f.Frame1(), Expected(240, 360, 4515, 1080), {}},
        {&f.cmdT(1), &f.Frame1(), Expected(240, 1560, 1005, 312), QStringLiteral("Tl. 1")},
        {&f.cmdT(2), &f.Frame1(), Expected(1440, 1560, 1005, 312), QStringLiteral("Tl. 2")},
        {&f.cmdT(3), &f.Frame1(), Expected(2640, 1560, 1005, 312), QStringLiteral("Tl. 3")},
        {&f.cmdT(4), &f.Frame1(), Expected(3720, 1560, 1005, 312), QStringLiteral("Tl. 4")},
        {&f.Frame2(), &f, Expected(5280, 120, 2412, 3372), QStringLiteral("Proměné: ")},
        {&f.txtValues(), &f.Frame2(), Expected(120, 240, 2172, 3012), {}},
        {&f.cmdReset(), &f, Expected(120, 2280, 1962, 372), QStringLiteral("Resetovat  emulator")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->parentWidget(), c.container);
        EXPECT_EQ(InTwips(*c.control), c.geometry);
        EXPECT_EQ(caption(c.control), c.caption);
    }
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Řídící jednotka KV5"));
    // 6 pixels a column plus 1 make 301, which is the 4515 twips of the LCD's width.
    EXPECT_EQ(f.LCD().sizeHint(), QSize(301, 72)) << "50 x 8 cells";
    EXPECT_EQ(f.tmrDebug().interval(), 60);
    EXPECT_TRUE(f.tmrDebug().isEnabled());
    EXPECT_FALSE(f.Controller().tmrLongKeyPress->isEnabled());
}

// A fixed single border: the client area is 7800 x 3600 twips and cannot
// change; a close box, but no minimize or maximize button.
TEST_F(Layout, WindowHasAFixedBorderWithOnlyACloseBox)
{
    frmKv5& f = Form();
    EXPECT_EQ(f.minimumSize(), QSize(520, 240));
    EXPECT_EQ(f.maximumSize(), QSize(520, 240));
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.txtValues().isReadOnly());
    EXPECT_EQ(f.txtValues().frameShape(), QFrame::NoFrame);
    EXPECT_EQ(f.txtValues().palette().color(QPalette::Base), f.txtValues().palette().color(QPalette::Button));
}

// With the LCD 4515 twips wide u = 90: Frame1 4995 wide, the keys 990 wide at
// 240, 1410, 2580 and 3750. Tops and heights stay as laid out.
TEST_F(Layout, FirstResizeLaysTheKeysUnderTheSoftKeys)
{
    Form();
    const TwipsGeometry frameBefore = InTwips(form->Frame1());
    std::vector<TwipsGeometry> shown;
    bool visible = false;
    // The probe runs inside Run(), before the close at 60 ms, and stores into locals that outlive
    // it.
    At(50, [&] {
        visible = form->isVisible();
        shown.push_back(InTwips(form->Frame1()));
        shown.push_back(InTwips(form->LCD()));
        for (int k = 1; k <= 4; ++k)
            shown.push_back(InTwips(form->cmdT(k)));
    });
    CloseAt(60);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(visible);
    // Must stop the test on a mismatch, since shown[0] to shown[5] are indexed below.
    ASSERT_EQ(shown.size(), 6u);
    const int keyTop = PixelsToTwips(TwipsToPixels(1560));
    const int keyHeight = PixelsToTwips(TwipsToPixels(312));
    // 4515 + 480 = 4995 twips, exactly 333 pixels, so this width needs no rounding helper.
    EXPECT_EQ(shown[0], (TwipsGeometry{frameBefore.left, frameBefore.top, 4995, frameBefore.height}));
    EXPECT_EQ(shown[1], (TwipsGeometry{240, 360, 4515, 1080}));
    EXPECT_EQ(shown[2], (TwipsGeometry{240, keyTop, 990, keyHeight}));
    EXPECT_EQ(shown[3], (TwipsGeometry{1410, keyTop, 990, keyHeight}));
    EXPECT_EQ(shown[4], (TwipsGeometry{2580, keyTop, 990, keyHeight}));
    EXPECT_EQ(shown[5], (TwipsGeometry{3750, keyTop, 990, keyHeight}));
}

// u = W / 50 to the nearest whole twip, a half going to the even neighbour.
// LCDs of 4, 9, 14 and 19 columns are 375, 825, 1275 and 1725 twips wide:
// u = 7.5, 16.5, 25.5 and 34.5 exactly.
TEST_F(Layout, KeyUnitRoundsHalvesToEven)
{
    struct Case {
        int cols;
        int u;
    };
    frmKv5& f = Form();
    // The halves go 7.5 to 8, 16.5 to 16, 25.5 to 26 and 34.5 to 34; 50 columns give 90.3, an
    // ordinary rounding to 90.
    for (const Case c : {Case{4, 8}, Case{9, 16}, Case{14, 26}, Case{19, 34}, Case{50, 90}}) {
        SCOPED_TRACE(c.cols);
        f.LCD().setDesignMode(true);
        f.LCD().setTotalCols(static_cast<std::int16_t>(c.cols));
        f.LCD().setDesignMode(false);
        // The figures below rest on this width, so the case stops here if the new column count did
        // not reach the widget.
        ASSERT_EQ(PixelsToTwips(f.LCD().width()), (6 * c.cols + 1) * 15);
        // Called directly because no event loop runs in this test.
        f.Form_Resize();
        EXPECT_EQ(f.Frame1().width(), TwipsToPixels((6 * c.cols + 1) * 15 + 480));
        for (int k = 1; k <= 4; ++k) {
            // Keys are 11u wide and start 13u apart, leaving a gap of 2u. For 9 columns key 2 is
            // at 240 + 208 = 448 twips, pixel 30; rounding up to u = 17 would put it at pixel 31.
            EXPECT_EQ(f.cmdT(k).x(), TwipsToPixels(240 + (k - 1) * 13 * c.u)) << "Tl. " << k;
            EXPECT_EQ(f.cmdT(k).width(), TwipsToPixels(11 * c.u)) << "Tl. " << k;
        }
    }
}

// Start-up gives the LCD its character set and the window its icons.
TEST_F(Layout, StartUpSetsCharsetAndIcon)
{
    Form();
    PictureRef charset;
    QList<QSize> icons;
    bool iconSet = false;
    At(50, [&] {
        charset = form->LCD().Charset();
        iconSet = form->testAttribute(Qt::WA_SetWindowIcon);
        icons = form->windowIcon().availableSizes();
    });
    CloseAt(60);
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(charset);
    EXPECT_EQ(charset->toImage(), Picture::fromResource(101)->toImage());
    // The big and the small icon, at the style's two sizes.
    EXPECT_TRUE(iconSet);
    EXPECT_EQ(icons.size(), 2);
}

} // namespace
} // namespace kv5::windowtest
