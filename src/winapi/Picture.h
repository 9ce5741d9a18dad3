#pragma once
// Picture objects: what an image holder, a property or a resource hands
// around. A picture is either empty (no bitmap, handle 0, width 0) or a
// bitmap picture that owns one 32-bit bitmap of the drawing stand-ins and
// deletes it when the last reference goes. A PictureRef that is null is
// "nothing", which is distinct from the empty picture.

#include "winapi/Gdi.h"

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

    ~Picture();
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

    Type type() const { return m_handle ? Type::Bitmap : Type::None; }
    gdi::HBITMAP handle() const { return m_handle; }
    int widthPixels() const;
    int heightPixels() const;
    // A copy of the picture's pixels; null for the empty picture.
    QImage toImage() const;

private:
    explicit Picture(gdi::HBITMAP handle) : m_handle(handle) {}
    gdi::HBITMAP m_handle = 0;
};

// The resource data of a numbered bitmap resource, empty when there is none.
QByteArray BitmapResourceData(int id);

} // namespace kv5
