/*
 * One folder string, shared by the whole process, ties the dialogs together: RememberDialogChoice
 * writes it and DialogStartPath reads it, while DialogFilter is a plain lookup without state.
 */
#include "frontend/qt/FileDialogs.h"

#include <QDir>
#include <QFileInfo>

namespace kv5 {

namespace {

QString& LastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString DialogFilter(DialogFiles kind)
{
    switch (kind) {
    case DialogFiles::Script: return QStringLiteral("Skripty KV5 (*.kv5)");
    case DialogFiles::Animation: return QStringLiteral("Animace GIF (*.gif)");
    case DialogFiles::Image: return QStringLiteral("Obrázky PNG (*.png)");
    case DialogFiles::Document: return QStringLiteral("Programy (*.json *.csv);;Všechny soubory (*)");
    case DialogFiles::Chart: return QStringLiteral("SVG (*.svg);;PNG (*.png)");
    case DialogFiles::State: return QStringLiteral("Stavy jednotky (*.kv5state)");
    }
    return {};
}

QString DialogStartPath(const QString& name)
{
    const QString& last = LastFolder();
    // Tested at each call, since the folder may have gone since it was remembered. With /a/b
    // remembered, x.kv5 gives /a/b/x.kv5; a name that is already absolute comes back unchanged.
    const QDir folder(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::currentPath());
    return name.isEmpty() ? folder.absolutePath() : folder.absoluteFilePath(name);
}

void RememberDialogChoice(const QString& path)
{
    if (!path.isEmpty())
        LastFolder() = QFileInfo(path).absolutePath();
}

} // namespace kv5
