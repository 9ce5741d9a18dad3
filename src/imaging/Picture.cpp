/*
 * Brings images, bare bitmaps and numbered resources to one 32-bit pixel format. A resource's
 * bytes pass from BitmapResourceData to fromDib, which puts a file header before them and decodes
 * them, then to fromImage, which converts the pixels. Undecodable data yields a null reference,
 * which fromResource turns into a run-time error.
 */
#include "imaging/Picture.h"

#include "base/RuntimeError.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace kv5 {

PictureRef Picture::empty() { return PictureRef(new Picture(QImage())); }

PictureRef Picture::fromImage(const QImage& image)
{
    // Shared with `image` until either changes, so a later change of the
    // caller's image never reaches the picture.
    return PictureRef(new Picture(image.convertToFormat(QImage::Format_RGB32)));
}

PictureRef Picture::fromDib(const QByteArray& dib)
{
    if (dib.size() < 40)
        return nullptr;
    // Put the file header in front, so that Qt's bitmap reader takes it.
    const auto* p = reinterpret_cast<const uchar*>(dib.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(p);
    const quint16 bitCount = qFromLittleEndian<quint16>(p + 14);
    quint32 colours = qFromLittleEndian<quint32>(p + 32);
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
    // Pixels follow both headers and the 4-byte colour entries: 8 bits per pixel, a 40-byte header
    // and a stored count of 0 give 14 + 40 + 4 * 256 = 1078. Summing in 64 bits keeps a huge count
    // from wrapping past the size check.
    const quint64 offset = 14ull + headerSize + 4ull * colours;
    if (headerSize < 40 || offset > 14ull + static_cast<quint64>(dib.size()))
        return nullptr;
    QByteArray file(14, '\0');
    auto* f = reinterpret_cast<uchar*>(file.data());
    f[0] = 'B';
    f[1] = 'M';
    qToLittleEndian<quint32>(static_cast<quint32>(14 + dib.size()), f + 2);
    qToLittleEndian<quint32>(static_cast<quint32>(offset), f + 10);
    file += dib;
    // The buffer reads `file` in place, so `file` must outlive the reader.
    QBuffer buffer(&file);
    QImageReader reader(&buffer, "BMP");
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return fromImage(image);
}

QByteArray BitmapResourceData(int id)
{
    QFile file(QStringLiteral(":/bitmap/%1").arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

PictureRef Picture::fromResource(int id)
{
    const QByteArray data = BitmapResourceData(id);
    PictureRef picture = data.isEmpty() ? nullptr : fromDib(data);
    if (!picture)
        RaiseError(326, QStringLiteral("LoadResPicture"),
                   QStringLiteral("Resource with identifier '%1' not found").arg(id));
    return picture;
}

} // namespace kv5
