#pragma once
// Reads a GIF file back with giflib's decoder and composes its frames as a
// viewer shows them: each frame's rectangle is drawn over the picture so far,
// its transparent pixels leaving what was there. For the checks of what the
// GIF writers wrote.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

#include <gif_lib.h>

#include <vector>

namespace kv5::testing {

struct DecodedFrame {
    QImage picture;       // the whole picture after this frame, RGB32
    QRect rect;           // the rectangle the frame stores
    int delay = 0;        // hundredths of a second
    int transparent = -1; // the frame's transparent index, -1 for none
    int disposal = 0;
};

struct DecodedGif {
    QString error;        // empty when the file decoded
    QByteArray signature; // "GIF87a" or "GIF89a"
    int width = 0;
    int height = 0;
    QList<QRgb> palette; // the global colour table
    bool loops = false;  // a NETSCAPE2.0 extension asks for an endless loop
    std::vector<DecodedFrame> frames;

    int totalDelay() const
    {
        int sum = 0;
        for (const DecodedFrame& f : frames)
            sum += f.delay;
        return sum;
    }
    // The frame shown at `hundredths` from the start (the last one after the end).
    const DecodedFrame* frameAt(int hundredths) const
    {
        int start = 0;
        for (const DecodedFrame& f : frames) {
            if (hundredths < start + f.delay)
                return &f;
            start += f.delay;
        }
        return frames.empty() ? nullptr : &frames.back();
    }
};

inline DecodedGif DecodeGif(const QString& path)
{
    DecodedGif out;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        out.signature = file.read(6);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!gif) {
        out.error = QString::fromUtf8(GifErrorString(error));
        return out;
    }
    if (DGifSlurp(gif) == GIF_ERROR) {
        out.error = QString::fromUtf8(GifErrorString(gif->Error));
        DGifCloseFile(gif, nullptr);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    if (gif->SColorMap)
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            out.palette << qRgb(c.Red, c.Green, c.Blue);
        }
    // Extensions before an image are kept with that image: the loop's with the first.
    const auto findLoop = [&out](const ExtensionBlock* blocks, int count) {
        for (int i = 0; i + 1 < count; ++i)
            if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11
                && QByteArray(reinterpret_cast<const char*>(blocks[i].Bytes), 11) == "NETSCAPE2.0"
                && blocks[i + 1].ByteCount == 3)
                out.loops = blocks[i + 1].Bytes[1] == 0 && blocks[i + 1].Bytes[2] == 0;
    };
    findLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    if (gif->ImageCount > 0)
        findLoop(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
    QImage canvas(out.width, out.height, QImage::Format_RGB32);
    canvas.fill(out.palette.value(gif->SBackGroundColor));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        DecodedFrame frame;
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
            frame.delay = control.DelayTime;
            frame.transparent = control.TransparentColor;
            frame.disposal = control.DisposalMode;
        }
        const GifImageDesc& d = image.ImageDesc;
        frame.rect = QRect(d.Left, d.Top, d.Width, d.Height);
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == frame.transparent || !map || index >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[index];
                if (canvas.rect().contains(d.Left + x, d.Top + y))
                    canvas.setPixel(d.Left + x, d.Top + y, qRgb(c.Red, c.Green, c.Blue));
            }
        frame.picture = canvas.copy();
        out.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, nullptr);
    return out;
}

// `image` with every pixel an n x n square, RGB32.
inline QImage Enlarged(const QImage& image, int n)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage out(source.width() * n, source.height() * n, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, source.pixel(x / n, y / n));
    return out;
}

} // namespace kv5::testing
