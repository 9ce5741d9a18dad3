#pragma once
// The LCD's context menu in the window: a right click on the LCD itself (the
// keys keep their own behaviour for every mouse button) opens
// "Kopírovat text", the 8 rows as plain text to the clipboard, and
// "Uložit obrázek…", a PNG of the LCD at 1x to 4x chosen in a dialog. The
// file dialog starts where every file dialog of the window does
// (frontend/qt/FileDialogs.h). The menu pops up without a loop of its own,
// so the firmware runs on.

#include "os/FileError.h"

#include <QObject>
#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace kv5 {

class kaLCDDisplay;

class LcdContextMenu : public QObject {
    Q_OBJECT
public:
    // Serves `lcd` for its lifetime (a child of it).
    explicit LcdContextMenu(kaLCDDisplay& lcd);
    ~LcdContextMenu() override;

    QMenu& menu() { return *m_menu; }
    // The rows, one a line, to the clipboard.
    void copyText();
    // The LCD's dots at `scale` (1..4) as a PNG at `path`: nothing on
    // success, otherwise why not.
    [[nodiscard]] std::optional<FileError> saveImage(const QString& path, int scale);
    // Where the file dialog of "Uložit obrázek…" starts: kv5-lcd.png in the
    // folder of the file chosen last in any dialog of this run, else in the
    // working directory.
    QString proposedImagePath() const;
    // The scale 1..4, then the file to write (the dialog proposing `name`
    // where file dialogs start), asked in two dialogs under `title`; false
    // when either was cancelled.
    static bool askScaleAndFile(QWidget* parent, const QString& title, const QString& name, const QString& filter,
                                int& scale, QString& path);
    // The width of a dialog that shows all of `title` in its title bar.
    static int TitleWidth(const QWidget& dialog, const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The scale and the file, asked in two dialogs; then the save.
    void askAndSaveImage();

    kaLCDDisplay& m_lcd;
    QMenu* m_menu;
};

} // namespace kv5
