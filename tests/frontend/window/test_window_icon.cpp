// SetWindowIcon: which windows get the icons, at which sizes, from which images.
#include "frontend/window/modXPIcon.h"
#include "imaging/IconGroup.h"

#include <QDialog>
#include <QIcon>
#include <QProxyStyle>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace kv5 {
namespace {

// A style whose large and small icon sizes a test chooses.
class IconSizes : public QProxyStyle {
public:
    IconSizes(int large, int small) : m_large(large), m_small(small) {}
    // Only the two icon metrics are replaced; every other one goes to the proxied base style, so
    // widgets are otherwise measured as usual.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_LargeIconSize)
            return m_large;
        if (metric == PM_SmallIconSize)
            return m_small;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_large;
    int m_small;
};

// Whether the window's icon was set on it (a widget without one shows its
// parent's), and holds the sizes given.
::testing::AssertionResult HasIcons(const QWidget& window, QList<QSize> sizes)
{
    if (!window.testAttribute(Qt::WA_SetWindowIcon))
        return ::testing::AssertionFailure() << "no icon set";
    // The sizes are compared as whole lists, so a missing, an extra or a repeated size fails. Both
    // lists are sorted by width first, which makes the order of the icon's images and of the
    // caller's list irrelevant; sizes is taken by value so that it can be sorted here.
    QList<QSize> got = window.windowIcon().availableSizes();
    const auto bySize = [](QSize a, QSize b) { return a.width() < b.width(); };
    std::sort(got.begin(), got.end(), bySize);
    std::sort(sizes.begin(), sizes.end(), bySize);
    if (got != sizes)
        return ::testing::AssertionFailure()
               << got.size() << " sizes, first " << (got.isEmpty() ? 0 : got.first().width());
    return ::testing::AssertionSuccess();
}

const QList<QSize> kDefaultSizes{QSize(32, 32), QSize(16, 16)};

class WindowIcon : public ::testing::Test {
protected:
    // QWidget::setStyle does not take ownership. As a fixture member the style outlives the
    // widgets that a test body creates on its stack.
    IconSizes m_style{32, 16};
};

TEST_F(WindowIcon, WithoutTheOwnerFlagOnlyTheWindowChanges)
{
    QWidget owner;
    owner.setStyle(&m_style);
    QDialog* dialog = new QDialog(&owner);
    // A style set on a widget is not passed on to its children, so the dialog needs it set as well
    // as the owner.
    dialog->setStyle(&m_style);

    SetWindowIcon(dialog, QStringLiteral("AAA"), false);

    EXPECT_TRUE(HasIcons(*dialog, kDefaultSizes));
    EXPECT_FALSE(owner.testAttribute(Qt::WA_SetWindowIcon));
}

TEST_F(WindowIcon, AWindowWithoutOwnerIsItsOwnTop)
{
    QWidget window;
    window.setStyle(&m_style);
    SetWindowIcon(&window, QStringLiteral("AAA"), true);
    EXPECT_TRUE(HasIcons(window, kDefaultSizes));
}

TEST_F(WindowIcon, NestedOwnersGiveTheOutermostOwnerAndTheWindowNotTheOneBetween)
{
    QWidget outer;
    QDialog* middle = new QDialog(&outer);
    // The chain is inner, owned by middle, owned by outer. Only inner gets the test's style, yet
    // outer is expected to hold the same two sizes.
    QDialog* inner = new QDialog(middle);
    inner->setStyle(&m_style);

    SetWindowIcon(inner, QStringLiteral("AAA"), true);

    EXPECT_TRUE(HasIcons(outer, kDefaultSizes));
    EXPECT_TRUE(HasIcons(*inner, kDefaultSizes));
    EXPECT_FALSE(middle->testAttribute(Qt::WA_SetWindowIcon));
}

TEST_F(WindowIcon, AChildWidgetHasNoOwner)
{
    QWidget window;
    // A plain QWidget with a parent is embedded in it and is no window of its own, unlike the
    // QDialogs above. Even with the flag set, the parent must stay without an icon.
    QWidget* child = new QWidget(&window);
    child->setStyle(&m_style);
    SetWindowIcon(child, QStringLiteral("AAA"), true);
    EXPECT_TRUE(HasIcons(*child, kDefaultSizes));
    EXPECT_FALSE(window.testAttribute(Qt::WA_SetWindowIcon));
}

TEST_F(WindowIcon, TheWidgetShowsTheBigAndTheSmallIcon)
{
    QWidget window;
    window.setStyle(&m_style);
    SetWindowIcon(&window, QStringLiteral("AAA"), false);
    const QImage big = window.windowIcon().pixmap(QSize(32, 32)).toImage();
    ASSERT_EQ(big.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0) << "transparent corner";
    // The title bar is checked by bounds, mostly blue with little red, and not by one exact
    // colour.
    const QColor title(big.pixel(5, 7));
    EXPECT_GT(title.blue(), 0xC0);
    EXPECT_LT(title.red(), 0x60);
    EXPECT_EQ(big.pixel(15, 20), qRgb(255, 255, 255)) << "white client area";
}

// The loads ask for the style's icon sizes and get the best-matching image.
TEST_F(WindowIcon, TheStyleSizesChooseTheImages)
{
    struct Case {
        int large, small;
        std::uint16_t bigImage, smallImage;
    };
    // The images of group "AAA" by number: 6/7/8 are the 32-bit 48, 32 and 16.
    const Case cases[] = {
        {32, 16, 7, 8}, {48, 16, 6, 8}, {48, 32, 6, 7}, {40, 24, 6, 7}, // halfway between two sizes: the larger
        {64, 20, 6, 8},
    };
    // For 40/24, 40 lies midway between 32 and 48 and takes image 6, and 24 midway between 16 and
    // 32 takes image 7. For 64/20, 64 is above the largest image and takes the 48 one, while 20 is
    // nearer to 16 and takes image 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.large << "/" << c.small);
        // Declared before the window, so the style is destroyed after the widget that uses it.
        IconSizes style(c.large, c.small);
        QWidget window;
        window.setStyle(&style);
        SetWindowIcon(&window, QStringLiteral("AAA"), false);
        // The icon reports the size the style asked for, not that of the chosen image: 64 here
        // even when the image is the 48 one.
        ASSERT_TRUE(HasIcons(window, {QSize(c.large, c.large), QSize(c.small, c.small)}));
        for (const auto& [size, image] : {std::pair(c.large, c.bigImage), std::pair(c.small, c.smallImage)}) {
            // The same group is loaded directly at the same size: its imageId shows which image
            // was chosen, and its pixels are what the window's icon must match.
            const auto loaded = LoadIconGroup(QStringLiteral("AAA"), size, size);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->imageId, image);
            // A pixmap holds its pixels premultiplied: compared in that form.
            EXPECT_EQ(window.windowIcon()
                          .pixmap(QSize(size, size))
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                      loaded->image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
}

TEST_F(WindowIcon, AMissingGroupTakesTheIconsAway)
{
    QWidget window;
    window.setStyle(&m_style);
    SetWindowIcon(&window, QStringLiteral("AAA"), false);
    // The icons must be there first, or the empty list at the end would prove nothing about their
    // removal.
    ASSERT_TRUE(HasIcons(window, kDefaultSizes));

    SetWindowIcon(&window, QStringLiteral("NONE"), true);

    EXPECT_TRUE(window.windowIcon().availableSizes().isEmpty()) << "the icons were taken away";
}

} // namespace
} // namespace kv5
