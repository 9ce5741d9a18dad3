#include "frontend/window/LcdContextMenu.h"

#include "lcd/LcdSnapshot.h"
#include "frontend/lcdwidget/kaLCDDisplay.h"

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
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LcdContextMenu::copyText() { QGuiApplication::clipboard()->setText(m_lcd.ScreenText()); }

QString LcdContextMenu::saveImage(const QString& path, int scale)
{
    return SavePng(LcdSnapshot(m_lcd.model(), scale), path);
}

QString LcdContextMenu::proposedPath(const QString& lastFolder, const QString& name)
{
    // Not the working folder, which after ./run.sh is the source tree.
    QString folder = lastFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

QString LcdContextMenu::proposedImagePath() const { return proposedPath(m_lastImageFolder, kImageName); }

bool LcdContextMenu::askScaleAndFile(QWidget* parent, const QString& title, const QString& startPath,
                                     const QString& filter, int& scale, QString& path)
{
    QStringList scales;
    for (int s = 1; s <= kMaxMenuScale; ++s)
        scales << QStringLiteral("%1×").arg(s);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, title, QStringLiteral("Zvětšení:"), scales, 1, false, &ok);
    if (!ok)
        return false;
    scale = static_cast<int>(scales.indexOf(chosen)) + 1;
    path = QFileDialog::getSaveFileName(parent, title, startPath, filter);
    return !path.isEmpty();
}

void LcdContextMenu::askAndSaveImage()
{
    QWidget* parent = m_lcd.window();
    int scale = 1;
    QString path;
    if (!askScaleAndFile(parent, QStringLiteral("Uložit obrázek"), proposedImagePath(),
                         QStringLiteral("Obrázky PNG (*.png)"), scale, path))
        return;
    m_lastImageFolder = QFileInfo(path).absolutePath();
    const QString error = saveImage(path, scale);
    if (!error.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("KV5 Emulátor"), error);
}

} // namespace kv5
