/*
 * Gives the LCD its context menu from outside, by filtering the widget's events. The menu leads
 * either to the clipboard or through two dialogs to saveImage, whose error text is shown in a box
 * only on that path. The object and its menu are both children of the LCD and are deleted with it.
 */
#include "frontend/window/LcdContextMenu.h"

#include "lcd/LcdSnapshot.h"
#include "lcd/kaLCDDisplay.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>

namespace kv5 {

namespace {

constexpr int kMaxMenuScale = 4;
const QString kImageName = QStringLiteral("kv5-lcd.png");

} // namespace

LcdContextMenu::LcdContextMenu(kaLCDDisplay& lcd)
    : QObject(&lcd), m_lcd(lcd), m_menu(new QMenu(&lcd))
{
    m_menu->setObjectName(QStringLiteral("LcdContextMenu"));
    m_menu->addAction(QStringLiteral("Kopírovat text"), this, &LcdContextMenu::copyText);
    m_menu->addAction(QStringLiteral("Uložit obrázek…"), this, &LcdContextMenu::askAndSaveImage);
    lcd.installEventFilter(this);
}

LcdContextMenu::~LcdContextMenu() = default;

bool LcdContextMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_lcd && event->type() == QEvent::ContextMenu) {
        m_menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // True ends the handling here, so the LCD's own handler does not see the event.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LcdContextMenu::copyText() { QGuiApplication::clipboard()->setText(m_lcd.ScreenText()); }

QString LcdContextMenu::saveImage(const QString& path, int scale)
{
    // The dots are read at this call, so from the menu the picture shows the LCD as it is after
    // both dialogs.
    return SavePng(LcdSnapshot(m_lcd, scale), path);
}

QString LcdContextMenu::proposedImagePath() const
{
    // Not the working folder, which after ./run.sh is the source tree.
    QString folder = m_lastImageFolder;
    // The remembered folder may have been removed since, and the Pictures location may name a
    // folder that does not exist, so each is checked on disk.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(kImageName);
}

void LcdContextMenu::askAndSaveImage()
{
    QWidget* parent = m_lcd.window();
    QStringList scales;
    for (int s = 1; s <= kMaxMenuScale; ++s)
        scales << QStringLiteral("%1×").arg(s);
    bool ok = false;
    // Index 1 preselects "2×". The list is not editable, so the answer is one of its entries.
    const QString scale = QInputDialog::getItem(parent, QStringLiteral("Uložit obrázek"),
                                                QStringLiteral("Zvětšení:"), scales, 1, false, &ok);
    if (!ok)
        return;
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Uložit obrázek"), proposedImagePath(),
                                                      QStringLiteral("Obrázky PNG (*.png)"));
    if (path.isEmpty())
        return;
    // Remembered before the save, so after a failed one the next dialog still starts in this
    // folder.
    m_lastImageFolder = QFileInfo(path).absolutePath();
    // The position gives the scale: "3×" is at index 2, so 3.
    const QString error = saveImage(path, static_cast<int>(scales.indexOf(scale)) + 1);
    if (!error.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("KV5 Emulátor"), error);
}

} // namespace kv5
