// The LCD's context menu: a right click on the LCD opens it and not on a
// key; its two entries copy the rows and save the dots as a PNG.

#include "frontend/window/LcdContextMenu.h"
#include "lcd/LcdSnapshot.h"
#include "host/VirtualHost.h"
#include "frontend/window/frmKv5.h"
#include "lcd/kaLCDDisplay.h"
#include "frontend/window/KeyButton.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv5 {
namespace {

class LcdMenu : public ::testing::Test {
protected:
    LcdMenu()
    {
        form.show();
        form.LCD().WriteText(QStringLiteral("Mistnost: 2"), 0, 4);
    }
    LcdContextMenu& contextMenu() { return *form.LCD().findChild<LcdContextMenu*>(); }
    void RightClick(QWidget& w)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, w.rect().center(), w.mapToGlobal(w.rect().center()));
        QApplication::sendEvent(&w, &event);
    }

    VirtualEventHost host;
    frmKv5 form{host};
};

TEST_F(LcdMenu, OpensOnTheLcdWithItsEntries)
{
    QMenu& menu = contextMenu().menu();
    RightClick(form.cmdT(1));
    EXPECT_FALSE(menu.isVisible());
    RightClick(form.LCD());
    EXPECT_TRUE(menu.isVisible());
    QStringList entries;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            entries << action->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Kopírovat text"), QStringLiteral("Uložit obrázek…"),
                                    QStringLiteral("Upravit programy…")}));
    menu.hide();
}

TEST_F(LcdMenu, OpensTheScheduleEditor)
{
    EXPECT_EQ(form.scheduleEditor(), nullptr);
    contextMenu().menu().actions().last()->trigger();
    ASSERT_NE(form.scheduleEditor(), nullptr);
    EXPECT_TRUE(form.scheduleEditor()->isVisible());
}

TEST_F(LcdMenu, CopiesTheEightRowsAsPlainText)
{
    contextMenu().menu().actions().at(0)->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text, form.LCD().ScreenText());
    EXPECT_EQ(text.split(QLatin1Char('\n')).size(), 8);
    EXPECT_EQ(text.split(QLatin1Char('\n')).at(3).trimmed(), QStringLiteral("Mistnost: 2"));
}

TEST_F(LcdMenu, SavesTheDotsEnlargedByWholePixels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lcd.png"));
    for (int scale = 1; scale <= 4; ++scale) {
        ASSERT_EQ(contextMenu().saveImage(path, scale), QString());
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage dots = form.LCD().DisplayImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), dots.size() * scale);
        bool same = true;
        for (int y = 0; y < saved.height() && same; ++y)
            for (int x = 0; x < saved.width() && same; ++x)
                same = saved.pixel(x, y) == dots.pixel(x / scale, y / scale);
        EXPECT_TRUE(same) << "scale " << scale;
    }
    EXPECT_NE(contextMenu().saveImage(dir.filePath(QStringLiteral("no/such/dir/lcd.png")), 1), QString());
}

} // namespace
} // namespace kv5
