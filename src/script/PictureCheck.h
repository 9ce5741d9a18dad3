#pragma once
// `expect picture FILE.png [tolerance N]`: the LCD's dots against a golden
// picture, dot by dot. The golden picture is the LCD at some whole scale
// (1..8, from its size); a dot differs when its pixel at that scale does.
// On a difference, FILE.diff.png shows the LCD's picture with every
// differing dot marked.

#include <QImage>
#include <QString>

namespace kv5::script {

struct PictureCheck {
    QString problem;   // the golden picture cannot be read or does not fit; empty otherwise
    int differing = 0; // dots that differ
    int dots = 0;      // dots compared
    QImage marked;     // the LCD at the golden's scale, differing dots marked (when any differ)
};

// `lcd` is the LCD's picture at scale 1; `golden` the picture read from
// `goldenName` (for the messages).
PictureCheck ComparePicture(const QImage& lcd, const QImage& golden, const QString& goldenName);

// "name.png" -> "name.diff.png".
QString DiffPictureName(const QString& golden);

} // namespace kv5::script
