// A snapshot of `kv5 run` is the window's own LCD, pixel for pixel: the
// window runs on the virtual clock and its LCD widget is rendered offscreen;
// the tool's session is driven to the same screen.

#include "frontend/window/WindowSession.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "script/Session.h"

#include <QImage>

namespace kv5::script {
namespace {

class SnapshotVsWindow : public windowtest::WindowSession {};

TEST_F(SnapshotVsWindow, EqualsTheRenderedLcdPixelForPixel)
{
    // The window: B1 (short press of key 1), B2 (long press), program 1.
    QImage rendered;
    QString windowScreen;
    Form();
    const std::int64_t after = Keys("s1 l1 s3", 100);
    At(after + 20, [&] {
        rendered = form->LCD().grab().toImage();
        windowScreen = form->LCD().ScreenText();
    });
    CloseAt(after + 30);
    ASSERT_EQ(Run(), 0);

    Session unit(DefaultStart());
    unit.press(1, 100);
    unit.advance(200);
    unit.press(1, 1500);
    unit.advance(1600);
    unit.press(3, 100);
    unit.advance(200);
    ASSERT_EQ(unit.rows().join(QLatin1Char('\n')), windowScreen);
    ASSERT_TRUE(windowScreen.contains(QStringLiteral("Nastaveny program: 1")));

    const QImage snapshot = unit.image(1);
    const QImage window = rendered.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(window.size(), QSize(301, 72));
    ASSERT_EQ(snapshot.size(), window.size());
    int differing = 0;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x)
            differing += snapshot.pixel(x, y) != window.pixel(x, y);
    EXPECT_EQ(differing, 0);

    // Scaled, every dot becomes a sharp square of the same colour.
    const QImage big = unit.image(3);
    ASSERT_EQ(big.size(), window.size() * 3);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            if (big.pixel(x, y) != window.pixel(x / 3, y / 3))
                FAIL() << "pixel " << x << "," << y << " of the 3x picture";
}

} // namespace
} // namespace kv5::script
