// The LCD's model on its own, without a widget: the area each drawing
// reports with DisplayChanged, and the size its sizing announces.
#include "LcdTestSupport.h"
#include "lcd/LcdModel.h"

#include <QSignalSpy>
#include <functional>

namespace kv5 {
namespace {

// A model laid out as the designer does, 10 x 3 cells (61 x 27 pixels), with
// the synthetic set of all codes.
void LayOutModel(LcdModel& model)
{
    // The grid size can be set only in design mode, so the switch back comes after both setters.
    // Cells are 6 x 9 pixels with one extra column: 10 x 6 + 1 = 61 wide, 3 x 9 = 27 high.
    model.setDesignMode(true);
    model.UserControl_InitProperties();
    model.setTotalCols(10);
    model.setTotalRows(3);
    model.setDesignMode(false);
    model.setCharset(Picture::fromImage(lcdtest::SyntheticCharset(224)));
}

TEST(LcdModel, EachRefreshReportsTheAreaItDrew)
{
    struct Case {
        const char* name;
        std::function<void(LcdModel&)> act;
        // A write reports its whole row, not just the letters written: row 2 starts at y = (2 - 1)
        // x 9 = 9 and its ten cells span 60 pixels, leaving out the border column. A null
        // rectangle stands for no signal at all.
        QRect area;
    };
    const Case cases[] = {
        {"a write into row 2", [](LcdModel& m) { m.WriteText(QStringLiteral("ab"), 0, 2); }, QRect(0, 9, 60, 9)},
        {"Clear: every cell and the border", [](LcdModel& m) { m.Clear(); }, QRect(0, 0, 61, 27)},
        {"a new character set: the whole image",
         [](LcdModel& m) { m.setCharset(Picture::fromImage(lcdtest::SyntheticCharset(10))); }, QRect(0, 0, 61, 27)},
        {"Scrollable: nothing drawn", [](LcdModel& m) { m.setScrollable(false); }, QRect()},
    };
    for (const Case& c : cases) {
        LcdModel model(lcdtest::IdleHost());
        LayOutModel(model);
        model.WriteText(QStringLiteral("old"), 0, 1);
        QRect reported;
        bool any = false;
        // Connecting after the layout and the first write keeps their signals out. The union
        // covers an action that signals more than once.
        QObject::connect(&model, &LcdModel::DisplayChanged, [&] {
            reported |= model.ChangedArea();
            any = true;
        });
        c.act(model);
        if (c.area.isNull()) {
            EXPECT_FALSE(any) << c.name;
            continue;
        }
        EXPECT_TRUE(any) << c.name;
        EXPECT_EQ(reported, c.area) << c.name;
    }
}

TEST(LcdModel, ARepeatedWriteThatChangesNothingReportsNothing)
{
    LcdModel model(lcdtest::IdleHost());
    LayOutModel(model);
    const QString text = QStringLiteral("same");
    model.WriteText(text, 0, 1);
    model.WriteText(text, 0, 1);
    // The spy starts after two identical writes, so it counts signals from the third alone.
    QSignalSpy changed(&model, &LcdModel::DisplayChanged);
    model.WriteText(text, 0, 1);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(model.RowText(1), QStringLiteral("same      "));
}

TEST(LcdModel, TheSizingAnnouncesTheControlsSize)
{
    LcdModel model(lcdtest::IdleHost());
    // The spy must exist before the layout, whose setters announce the size. Only the last
    // announcement is compared, as earlier ones may carry a size from halfway through.
    QSignalSpy sized(&model, &LcdModel::SizeChanged);
    LayOutModel(model);
    ASSERT_FALSE(sized.isEmpty());
    EXPECT_EQ(sized.last().at(0).toSize(), QSize(61, 27));
    EXPECT_EQ(model.Size(), QSize(61, 27));
    EXPECT_EQ(model.DisplayBitmap().size(), QSize(61, 27));

    // Graphic mode with AutoSize takes the picture's size.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    model.setAutoSize(true);
    model.setDrawing(Picture::fromImage(picture));
    model.setMode(1);
    EXPECT_EQ(sized.last().at(0).toSize(), QSize(40, 20));
    EXPECT_EQ(model.Size(), QSize(40, 20));
    // The grid keeps its own 10 x 3 cell size while the control follows the picture.
    EXPECT_EQ(model.GridPixelSize(), QSize(61, 27));
}

} // namespace
} // namespace kv5
