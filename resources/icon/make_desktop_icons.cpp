// make_desktop_icons: the application icon for the desktop's icon theme, made
// from the window icon's own 32-bit images, so that the launcher shows exactly
// what the window shows.
//
//   make_desktop_icons <generated_dir> <out_dir> <icon name>
//
// Reads icon_image_6.bin, _7.bin and _8.bin (48, 32 and 16 pixels, 32 bits per
// pixel with alpha, as make_icon writes them) from <generated_dir> and writes
// the hicolor theme tree under <out_dir>:
//   <N>x<N>/apps/<icon name>.png for N = 16, 24, 32, 48, 64, 128, 256
//   scalable/apps/<icon name>.svg
// 16, 32 and 48 are the images themselves. 64, 128 and 256 are the 32-pixel
// drawing with every pixel repeated 2, 4 and 8 times, so the picture stays as
// sharp as its drawing; 24 is the 48-pixel drawing averaged over 2 x 2
// pixels. The SVG draws the 48-pixel drawing as one rectangle per run of
// equal pixels in a row.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

constexpr int kInfoHeaderSize = 40;

// A 32-bit icon image: the header, the BGRA pixels bottom-up, then the mask,
// which the alpha already carries.
std::optional<QImage> readIconImage(const QString& path, int size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray d = file.readAll();
    const auto* p = reinterpret_cast<const uchar*>(d.constData());
    const qsizetype pixels = qsizetype(4) * size * size;
    if (d.size() < kInfoHeaderSize + pixels || qFromLittleEndian<qint32>(p + 4) != size ||
        qFromLittleEndian<qint32>(p + 8) != 2 * size || qFromLittleEndian<quint16>(p + 14) != 32)
        return std::nullopt;
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const uchar* row = p + kInfoHeaderSize + qsizetype(4) * size * (size - 1 - y);
        for (int x = 0; x < size; ++x) {
            const uchar* c = row + 4 * x;
            image.setPixel(x, y, qRgba(c[2], c[1], c[0], c[3]));
        }
    }
    return image;
}

QImage repeated(const QImage& image, int factor)
{
    // Qt's fast scaling takes the nearest pixel: whole factors repeat each one.
    return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage halved(const QImage& image)
{
    // Averaged with the colours weighted by their opacity, so that the
    // transparent black around the window does not darken its edge.
    QImage out(image.width() / 2, image.height() / 2, QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb c = image.pixel(2 * x + dx, 2 * y + dy);
                    r += qRed(c) * qAlpha(c);
                    g += qGreen(c) * qAlpha(c);
                    b += qBlue(c) * qAlpha(c);
                    a += qAlpha(c);
                }
            out.setPixel(x, y, a == 0 ? qRgba(0, 0, 0, 0)
                                      : qRgba((r + a / 2) / a, (g + a / 2) / a, (b + a / 2) / a, (a + 2) / 4));
        }
    return out;
}

QByteArray svgOf(const QImage& image)
{
    QByteArray svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                                    "viewBox=\"0 0 %1 %1\" shape-rendering=\"crispEdges\">\n")
                         .arg(image.width())
                         .toUtf8();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width();) {
            const QRgb c = image.pixel(x, y);
            int end = x + 1;
            while (end < image.width() && image.pixel(end, y) == c)
                ++end;
            if (qAlpha(c) > 0) {
                svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"1\" fill=\"%4\"")
                           .arg(x)
                           .arg(y)
                           .arg(end - x)
                           .arg(QColor(c).name())
                           .toUtf8();
                if (qAlpha(c) < 255)
                    svg += QStringLiteral(" fill-opacity=\"%1\"").arg(qAlpha(c) / 255.0, 0, 'f', 4).toUtf8();
                svg += "/>\n";
            }
            x = end;
        }
    return svg + "</svg>\n";
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

bool writePng(const QString& path, const QImage& image)
{
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: make_desktop_icons <generated_dir> <out_dir> <icon name>\n", stderr);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    struct Source {
        int size;
        int image;
    };
    QImage images[3];
    const Source sources[3] = {{48, 6}, {32, 7}, {16, 8}};
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("%1/icon_image_%2.bin").arg(in).arg(sources[i].image);
        const auto image = readIconImage(path, sources[i].size);
        if (!image) {
            std::fprintf(stderr, "make_desktop_icons: %s is not a %dx%d 32-bit icon image\n", qPrintable(path),
                         sources[i].size, sources[i].size);
            return 1;
        }
        images[i] = *image;
    }
    const QImage& i48 = images[0];
    const QImage& i32 = images[1];
    const QImage& i16 = images[2];

    const std::pair<int, QImage> pngs[] = {{16, i16},
                                           {24, halved(i48)},
                                           {32, i32},
                                           {48, i48},
                                           {64, repeated(i32, 2)},
                                           {128, repeated(i32, 4)},
                                           {256, repeated(i32, 8)}};
    for (const auto& [size, image] : pngs) {
        const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(out).arg(size).arg(name);
        if (!writePng(path, image)) {
            std::fprintf(stderr, "make_desktop_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svgPath = QStringLiteral("%1/scalable/apps/%2.svg").arg(out, name);
    if (!writeBytes(svgPath, svgOf(i48))) {
        std::fprintf(stderr, "make_desktop_icons: cannot write %s\n", qPrintable(svgPath));
        return 1;
    }
    return 0;
}
