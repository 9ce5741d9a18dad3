#pragma once
// Icon groups of the program's resources: a group directory under
// ":/icongroup/<name>" lists its images, each under ":/icon/<n>" in the format
// an icon resource stores. LoadIconGroup makes an icon of a given size from
// the group's best-matching image, as the window icon loader asks for it.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv5 {

// One entry of an icon group directory.
struct IconGroupEntry {
    int width = 0;
    int height = 0;
    int colourCount = 0; // 0 for 256 colours and more
    int bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0; // the image's number, ":/icon/<id>"
};

// The entries of an icon group directory; empty when the data is not one.
std::vector<IconGroupEntry> ParseIconGroup(const QByteArray& data);

// The index of the entry that best fits cx x cy, -1 for no entries:
//  1. the smallest size difference |width - cx| + |height - cy|;
//  2. between sizes equally far off, the larger one (scaling down keeps
//     detail that scaling up has to invent);
//  3. within one size, the deepest colour depth;
//  4. then the first in the group.
int BestIconEntry(const std::vector<IconGroupEntry>& entries, int cx, int cy);

// Decodes one icon image (a BITMAPINFOHEADER with the height doubled, the
// colour table, the colour pixels and the 1-bit AND mask, bottom-up,
// uncompressed; 1, 4, 8 or 32 bits per pixel) into a 32-bit image with
// alpha. A 32-bit image takes its opacity from its alpha bytes, or from the
// mask when every alpha byte is 0; the others from the mask, where a set bit
// is transparent. Null when the data is not such an image.
QImage DecodeIconImage(const QByteArray& data);

// An icon made from a group.
struct GroupIcon {
    QImage image;              // at the size it was loaded for
    std::uint16_t imageId = 0; // the group entry's image number it was made from
};

// The icon group `name` as an icon of cx x cy pixels (both above 0), made
// from the group's best-matching image and scaled when that image has another
// size. Names are matched without regard to case, as resource names are;
// "#<n>" names the numbered group n. Nothing when the group is missing or
// unreadable.
std::optional<GroupIcon> LoadIconGroup(const QString& name, int cx, int cy);

} // namespace kv5
