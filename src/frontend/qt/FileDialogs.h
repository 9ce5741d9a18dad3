#pragma once
// What the file dialogs of the window and the editor share: where they
// start (the folder of the file chosen last in any of them in this run,
// while it is there, else the working directory) and the filter of each
// kind of file.

#include <QString>

namespace kv5 {

enum class DialogFiles {
    Script,    // *.kv5
    Animation, // *.gif
    Image,     // *.png
    Document,  // *.json, *.csv
    Chart,     // *.svg, *.png
    State,     // *.kv5state
};

// The filter of a dialog for `kind`, as QFileDialog takes it.
QString DialogFilter(DialogFiles kind);
// Where a dialog starts: `name` (none: the folder itself) in the folder of
// the file chosen last, else in the working directory.
QString DialogStartPath(const QString& name = {});
// Remembers the folder of `path`, a file just chosen in a dialog; an empty
// path (a cancelled dialog) changes nothing.
void RememberDialogChoice(const QString& path);

} // namespace kv5
