#pragma once
// The LCD's context menu in the window: a right click on the LCD itself (the
// keys keep their own behaviour for every mouse button) opens
// "Kopírovat text", the 8 rows as plain text to the clipboard, and
// "Uložit obrázek…", a PNG of the LCD at 1x to 4x chosen in a dialog. The
// file dialog starts in the user's Pictures folder, then in the folder used
// last. The menu pops up without a loop of its own, so the firmware runs on.

#include <QObject>
#include <QString>

class QMenu;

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
    // The LCD's dots at `scale` (1..4) as a PNG at `path`: empty on success,
    // otherwise the reason.
    QString saveImage(const QString& path, int scale);
    // Where the file dialog of "Uložit obrázek…" starts: kv5-lcd.png in the
    // folder chosen last in this run, else in the Pictures folder, else in
    // the home folder (when there is no Pictures folder).
    QString proposedImagePath() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The scale and the file, asked in two dialogs; then the save.
    void askAndSaveImage();

    kaLCDDisplay& m_lcd;
    QMenu* m_menu;
    QString m_lastImageFolder;
};

} // namespace kv5
