/*
 * Checks an LCD picture against a golden one that may be a whole multiple of its size, and names
 * the picture that shows the difference. The sizes are settled first, since the pixel loops index
 * both images without further bounds checks. A refused golden picture returns early with only the
 * problem text set.
 */
#include "script/PictureCheck.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace kv5::script {

namespace {

// A differing dot, filled red: the LCD has no red, so it shows on the lit
// and the unlit dots alike.
void Mark(QPainter& painter, int x, int y, int scale)
{
    painter.fillRect(x * scale, y * scale, scale, scale, QColor(230, 0, 0));
}

} // namespace

PictureCheck ComparePicture(const QImage& lcd, const QImage& golden, const QString& goldenName)
{
    PictureCheck check;
    const QString name = QDir::toNativeSeparators(goldenName);
    if (golden.isNull()) {
        check.problem = QStringLiteral("%1: not a PNG picture").arg(name);
        return check;
    }
    // The division rounds down, so the sizes are multiplied back below: for an LCD 100 wide, a
    // golden 250 wide gives scale 2 and is refused, as 200 is not 250. An empty LCD gives scale 0
    // and is refused too.
    const int scale = lcd.width() > 0 ? golden.width() / lcd.width() : 0;
    if (scale < 1 || scale > 8 || golden.width() != lcd.width() * scale || golden.height() != lcd.height() * scale) {
        check.problem = QStringLiteral("%1: is %2 x %3 pixels; the LCD's picture is %4 x %5 at scale 1, "
                                       "or a whole multiple of that up to 8")
                            .arg(name)
                            .arg(golden.width())
                            .arg(golden.height())
                            .arg(lcd.width())
                            .arg(lcd.height());
        return check;
    }
    // One 32-bit value per pixel in both images, which the QRgb casts of the scan lines rely on.
    const QImage actual = lcd.convertToFormat(QImage::Format_RGB32);
    const QImage expected = golden.convertToFormat(QImage::Format_RGB32);
    check.dots = lcd.width() * lcd.height();
    QImage marked = actual.scaled(actual.size() * scale);
    QPainter painter(&marked);
    for (int y = 0; y < actual.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The golden dot's pixels all have to match the LCD's dot.
            bool same = true;
            // Both loops stop at the first mismatch, so a dot counts once however many of its
            // pixels differ.
            for (int dy = 0; dy < scale && same; ++dy) {
                const auto* golden = reinterpret_cast<const QRgb*>(expected.constScanLine(y * scale + dy));
                for (int dx = 0; dx < scale && same; ++dx)
                    same = qRgb(qRed(golden[x * scale + dx]), qGreen(golden[x * scale + dx]),
                                qBlue(golden[x * scale + dx]))
                           == qRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]));
            }
            if (!same) {
                ++check.differing;
                Mark(painter, x, y, scale);
            }
        }
    }
    painter.end();
    if (check.differing > 0)
        check.marked = marked;
    return check;
}

QString DiffPictureName(const QString& golden)
{
    const QFileInfo info(golden);
    QString base = info.fileName();
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        base.chop(4);
    const QString name = base + QStringLiteral(".diff.png");
    // QFileInfo gives the path "." for a bare name as well; that one stays bare, while
    // "shots/a.png" becomes "shots/a.diff.png".
    return info.path() == QLatin1String(".") && !golden.startsWith(QLatin1String("./"))
               ? name
               : QDir(info.path()).filePath(name);
}

} // namespace kv5::script
