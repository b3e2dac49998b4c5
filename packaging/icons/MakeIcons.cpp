// Draws the program's desktop icons from its window icon, a small pixel-art XPM: one PNG per
// size, scaled nearest-neighbour so every pixel keeps one of the palette's colours, and an SVG
// of the same pixels that stays sharp at any size.
//
//   rs232board-icons SOURCE.xpm THEME_FOLDER NAME SIZE...
//
// writes THEME_FOLDER/<size>x<size>/apps/NAME.png for each size and
// THEME_FOLDER/scalable/apps/NAME.svg, the layout of a freedesktop icon theme.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <map>
#include <tuple>

namespace {

constexpr int MaxSize = 1024;

// Each target pixel takes the source pixel under its centre.
QImage NearestNeighbour(const QImage& source, int size)
{
    QImage scaled(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const int sourceY = (2 * y + 1) * source.height() / (2 * size);
        for (int x = 0; x < size; ++x) {
            const int sourceX = (2 * x + 1) * source.width() / (2 * size);
            scaled.setPixel(x, y, source.pixel(sourceX, sourceY));
        }
    }
    return scaled;
}

// One path per colour, one rectangle per horizontal run of it; transparent pixels are left out.
QByteArray Svg(const QImage& image)
{
    std::map<std::tuple<int, int, int, int>, QByteArray> runsByColour;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width();) {
            const QRgb colour = image.pixel(x, y);
            int end = x + 1;
            while (end < image.width() && image.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) != 0) {
                const auto key =
                    std::tuple(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour));
                runsByColour[key] +=
                    QStringLiteral("M%1 %2h%3v1h-%3z").arg(x).arg(y).arg(end - x).toLatin1();
            }
            x = end;
        }
    }
    QByteArray svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                    "height=\"%2\" viewBox=\"0 0 %1 %2\" "
                                    "shape-rendering=\"crispEdges\">\n")
                         .arg(image.width())
                         .arg(image.height())
                         .toLatin1();
    for (const auto& [key, runs] : runsByColour) {
        const auto [red, green, blue, alpha] = key;
        svg += "<path fill=\"" + QColor(red, green, blue).name().toLatin1() + '"';
        if (alpha != 255)
            svg += " fill-opacity=\"" + QByteArray::number(alpha / 255.0, 'g', 3) + '"';
        svg += " d=\"" + runs + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

bool Write(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size() && file.flush();
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "rs232board-icons: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Fail(QStringLiteral("usage: rs232board-icons SOURCE.xpm THEME_FOLDER NAME SIZE..."));
    const QString sourcePath = QString::fromLocal8Bit(argv[1]);
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);

    const QImage source = QImage(sourcePath).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        return Fail(sourcePath + QStringLiteral(" is not a readable image"));

    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > MaxSize)
            return Fail(QStringLiteral("bad size \"%1\"").arg(argv[i]));
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = theme.filePath(folder + '/' + name + QStringLiteral(".png"));
        if (!theme.mkpath(folder) || !NearestNeighbour(source, size).save(path, "PNG"))
            return Fail(QStringLiteral("cannot write ") + path);
    }
    const QString path = theme.filePath(QStringLiteral("scalable/apps/") + name + ".svg");
    if (!theme.mkpath(QStringLiteral("scalable/apps")) || !Write(path, Svg(source)))
        return Fail(QStringLiteral("cannot write ") + path);
    return 0;
}
