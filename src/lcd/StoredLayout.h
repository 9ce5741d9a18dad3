#pragma once
// StoredLayout: a window's stored layout, the stored settings of each of its
// controls, read from a layout file of the project's own, readable format:
//
//     # A comment line.
//     Begin Kv5_emulator.kaLCDDisplay LCD        <- class identifier, control
//         totalcols = integer 50                 <- key = type value
//         charset   = picture "frmKv5.charset.gif"
//     End
//
// Types and their values:
//
//     boolean  True | False         byte     0 .. 255
//     integer  16-bit signed        long     32-bit signed
//     double   a number such as 1.5 text     "..." with \" and \\ inside
//     picture  "file" (an image file beside the layout, any format Qt
//              reads), empty (the empty picture) or nothing
//
// Keys compare without regard to case (PropertyBag). Nothing in a layout
// file stops the program: a line that cannot be read (an unknown type, a
// value outside its type, a key outside a control, a repeated key, a picture
// file that cannot be read, ...) is reported on stderr with the layout's name
// and the line number and then skipped, so the control finds the key's
// default; a file that cannot be opened reads as a layout without controls.

#include "lcd/PropertyBag.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv5 {

class StoredLayout {
public:
    // Reads the layout file at `path` (a file or a ":/..." resource).
    static StoredLayout load(const QString& path);
    // Reads layout text; `name` names it in reports, and picture files are
    // looked up in `directory`.
    static StoredLayout parse(const QByteArray& text, const QString& name, const QString& directory);

    // The stored settings of the control `controlName` of the class
    // `classId`. Without such a control the settings are empty (every key
    // reads as its default), and that is reported.
    PropertyBag settings(const QString& controlName, const QString& classId) const;

    // The controls, as "classId name", in the file's order.
    QStringList controls() const;
    // Everything reported so far, one line each.
    const QStringList& problems() const { return m_problems; }

private:
    struct Control {
        QString classId;
        QString name;
        PropertyBag settings;
    };
    void report(const QString& text) const;

    QString m_name;
    std::vector<Control> m_controls;
    mutable QStringList m_problems;
};

} // namespace kv5
