/*
 * Cuts a key's two labels out of fixed columns of the LCD's text rows and joins those that are not
 * blank to a caption.
 */
#include "script/KeyLabels.h"

namespace kv5::script {

namespace {

constexpr int kLabelWidth = 11;
constexpr int kLabelPitch = 13;

QString Label(const QStringList& rows, int row, int key)
{
    // Rows and keys count from 1: key 2 takes columns 13 to 23, counted from 0. A missing or short
    // row gives an empty label.
    return rows.value(row - 1).mid((key - 1) * kLabelPitch, kLabelWidth).trimmed();
}

} // namespace

KeyLabels LabelsOfKey(const QStringList& rows, int key)
{
    return {Label(rows, kShortLabelRow, key), Label(rows, kLongLabelRow, key)};
}

QString KeyCaption(int key) { return QStringLiteral("Tl. %1").arg(key); }

QString KeyName(const QStringList& rows, int key, const QString& caption)
{
    const KeyLabels labels = LabelsOfKey(rows, key);
    QStringList parts;
    if (!labels.shortPress.isEmpty())
        parts << labels.shortPress;
    if (!labels.longPress.isEmpty())
        parts << QStringLiteral("dlouhý stisk: ") + labels.longPress;
    return parts.isEmpty() ? caption : caption + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString KeyName(const QStringList& rows, int key) { return KeyName(rows, key, KeyCaption(key)); }

} // namespace kv5::script
