/*
 * Turns a context-menu event on the LCD into a popup with two actions, one copying the screen text
 * and one saving a picture. The object filters the LCD's events, so the widget itself needs no
 * menu code. Saving runs in order: scale dialog, file dialog, then a snapshot of the LCD's model
 * written as PNG; cancelling either dialog ends it with nothing written.
 */
#include "frontend/window/LcdContextMenu.h"

#include "frontend/lcdwidget/kaLCDDisplay.h"
#include "lcd/LcdSnapshot.h"

#include "frontend/qt/FileDialogs.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

namespace kv5 {

namespace {

constexpr int kMaxMenuScale = 4;
const QString kImageName = QStringLiteral("kv5-lcd.png");

} // namespace

// Both this object and the menu are children of the LCD, so Qt deletes them with it and m_menu is
// never deleted here.
LcdContextMenu::LcdContextMenu(kaLCDDisplay& lcd) : QObject(&lcd), m_lcd(lcd), m_menu(new QMenu(&lcd))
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
        // True stops the event here, so the LCD's own handler does not see it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LcdContextMenu::copyText() { QGuiApplication::clipboard()->setText(m_lcd.ScreenText()); }

std::optional<FileError> LcdContextMenu::saveImage(const QString& path, int scale)
{
    // The model is read only now, after the dialogs, so the picture shows the LCD at the moment of
    // saving, not of the right click.
    return SavePng(LcdSnapshot(m_lcd.model(), scale), path);
}

QString LcdContextMenu::proposedImagePath() const { return DialogStartPath(kImageName); }

bool LcdContextMenu::askScaleAndFile(QWidget* parent, const QString& title, const QString& name, const QString& filter,
                                     int& scale, QString& path)
{
    QStringList scales;
    for (int s = 1; s <= kMaxMenuScale; ++s)
        scales << QStringLiteral("%1×").arg(s);
    QInputDialog ask(parent);
    ask.setWindowTitle(title);
    ask.setLabelText(QStringLiteral("Zvětšení:"));
    ask.setComboBoxItems(scales);
    ask.setComboBoxEditable(false);
    // Index 1 preselects "2×", so kMaxMenuScale must be at least 2.
    ask.setTextValue(scales.at(1));
    // Wide enough for its whole title beside the title bar's buttons.
    ask.resize(std::max(ask.sizeHint().width(), TitleWidth(ask, title)), ask.sizeHint().height());
    if (ask.exec() != QDialog::Accepted)
        return false;
    // The list starts at 1×, so index 2, "3×", gives 3. The caller's scale is already changed if
    // the file dialog is then cancelled.
    scale = static_cast<int>(scales.indexOf(ask.textValue())) + 1;
    path = QFileDialog::getSaveFileName(parent, title, DialogStartPath(name), filter);
    RememberDialogChoice(path);
    return !path.isEmpty();
}

int LcdContextMenu::TitleWidth(const QWidget& dialog, const QString& title)
{
    // The title bar's font is the window manager's, often bold: measured
    // bold, with room for an icon and three buttons.
    QFont font = dialog.font();
    font.setBold(true);
    // A title 200 pixels wide in a font 20 high gives 200 + 120 + 40 = 360.
    return QFontMetrics(font).horizontalAdvance(title) + 6 * QFontMetrics(font).height() + 40;
}

void LcdContextMenu::askAndSaveImage()
{
    QWidget* parent = m_lcd.window();
    int scale = 1;
    QString path;
    if (!askScaleAndFile(parent, QStringLiteral("Uložit obrázek"), kImageName, DialogFilter(DialogFiles::Image), scale,
                         path))
        return;
    if (const auto error = saveImage(path, scale))
        QMessageBox::warning(parent, QStringLiteral("KV5 Emulátor"),
                             QStringLiteral("Obrázek nelze uložit.\n\n%1").arg(error->text()));
}

} // namespace kv5
