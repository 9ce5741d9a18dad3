#pragma once
// The unit's four keys as a user or a screen reader meets them: a key is
// named by its caption and the soft-key labels that the LCD shows above it,
// 11 columns wide, one every 13 columns, row 8 for the short press and row 7
// for the long one: "Tl. 2: DEN +1, dlouhý stisk: ULOZIT".

#include <QString>
#include <QStringList>

namespace kv5::script {

inline constexpr int kShortLabelRow = 8;
inline constexpr int kLongLabelRow = 7;

struct KeyLabels {
    QString shortPress; // empty when the screen gives the short press none
    QString longPress;
};

// Key k's (1..4) labels in the LCD's rows 1..8, without their padding.
KeyLabels LabelsOfKey(const QStringList& rows, int key);
// The caption of key k: "Tl. 1" .. "Tl. 4".
QString KeyCaption(int key);
// The key's name: its caption, then its labels when it has any.
QString KeyName(const QStringList& rows, int key, const QString& caption);
QString KeyName(const QStringList& rows, int key);

} // namespace kv5::script
