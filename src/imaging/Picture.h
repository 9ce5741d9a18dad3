#pragma once
// Picture objects: what an image holder, a property or a resource hands
// around. A picture is either empty (no bitmap: a null image, width 0) or a
// bitmap picture that holds one 32-bit image (QImage::Format_RGB32). A
// PictureRef that is null is "nothing", which is distinct from the empty
// picture.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace kv5 {

class Picture;
using PictureRef = std::shared_ptr<Picture>;

class Picture {
public:
    enum class Type { None = 0, Bitmap = 1 };

    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The empty picture, as loading a picture from an empty file name gives.
    static PictureRef empty();
    // A bitmap picture holding a copy of `image`; the empty picture for a
    // null image.
    static PictureRef fromImage(const QImage& image);
    // A bitmap picture from a device-independent bitmap without its 14-byte
    // file header (the form of a bitmap resource). Null when the data is not
    // a bitmap that can be read.
    static PictureRef fromDib(const QByteArray& dib);
    // The numbered bitmap resource of the program (":/bitmap/<id>"). Raises
    // a run-time error naming the resource when it is missing or unreadable.
    static PictureRef fromResource(int id);

    Type type() const { return m_image.isNull() ? Type::None : Type::Bitmap; }
    // The picture's bitmap, 32 bits per pixel; null for the empty picture.
    const QImage& bitmap() const { return m_image; }
    int widthPixels() const { return m_image.width(); }
    int heightPixels() const { return m_image.height(); }
    // A copy of the picture's pixels; null for the empty picture.
    QImage toImage() const { return m_image.copy(); }

private:
    explicit Picture(QImage image) : m_image(std::move(image)) {}
    QImage m_image;
};

// The resource data of a numbered bitmap resource, empty when there is none.
QByteArray BitmapResourceData(int id);

} // namespace kv5
