// The installed desktop icons against the window icon they are drawn from: every size is the
// same pixel art, scaled without blending, and the scalable icon draws exactly its pixels.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is a macro set by the build, as is the theme folder below, so the test compiles only
// with both defined.
const QString Source = QStringLiteral(ICON_SOURCE);
const QDir Theme(QStringLiteral(ICON_THEME));
// Bounds the wait for one run of the external converter, so that a hanging tool fails the test
// instead of blocking it.
constexpr int ToolPatienceMs = 30000;

// Brings each image to one pixel format, so palette and true-colour files compare alike. A file
// that cannot be read gives a null image, which stays null through the conversion and is caught by
// the callers' checks.
QImage Load(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Transparent pixels compare equal whatever colour they carry.
QRgb Canonical(QRgb pixel)
{
    return qAlpha(pixel) == 0 ? 0 : pixel;
}

// Eight digits with alpha first: opaque red is #ffff0000, and a pixel of full transparency is
// #00000000 whatever its colour.
QString Hex(QRgb pixel)
{
    return QStringLiteral("#%1").arg(Canonical(pixel), 8, 16, QLatin1Char('0'));
}

// Nearest neighbour: each icon pixel is one of the source pixels its square covers.
::testing::AssertionResult IsNearestNeighbour(const QImage& icon, const QImage& source)
{
    // Source pixels per icon pixel: 2 for a 16-pixel icon, about 1.45 for 22 and 0.125 for 256.
    // Taken from the widths alone and used for both axes, so both images must be square.
    const double scale = double(source.width()) / icon.width();
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // At 22 pixels, x = 1 spans 1.45 to 2.91 and so covers source columns 1 and 2; at 256,
            // x = 9 lies wholly in column 1. A blended colour is found in neither set unless it
            // happens to equal a covered one.
            QSet<QRgb> covered;
            for (int sy = int(y * scale); sy < (y + 1) * scale; ++sy)
                for (int sx = int(x * scale); sx < (x + 1) * scale; ++sx)
                    covered.insert(Canonical(source.pixel(sx, sy)));
            if (!covered.contains(Canonical(icon.pixel(x, y))))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is "
                       << Hex(icon.pixel(x, y)).toStdString()
                       << ", not a colour of the source pixels it covers";
        }
    }
    return ::testing::AssertionSuccess();
}

class Icons : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can read source
    // without checking it again.
    void SetUp() override
    {
        source = Load(Source);
        ASSERT_FALSE(source.isNull()) << Source.toStdString();
        // The sizes and divisions in the tests assume 32 by 32; with another size they would
        // compare the wrong pixels or read outside the image.
        ASSERT_EQ(source.size(), QSize(32, 32));
    }
    QImage source;
};

TEST_F(Icons, EverySizeIsThePixelArtScaledWithoutBlending)
{
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString path = Theme.filePath(QStringLiteral("%1x%1/apps/rs232board.png").arg(size));
        const QImage icon = Load(path);
        ASSERT_FALSE(icon.isNull()) << path.toStdString() << " is missing or unreadable";
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(IsNearestNeighbour(icon, source));
    }
}

// Stricter than the neighbour check, since here just one source pixel is right for each icon
// pixel: at factor 2, columns 4 and 5 must both show source column 2.
TEST_F(Icons, WholeMultiplesAreExactBlocks)
{
    for (const int factor : {1, 2, 4, 8}) {
        SCOPED_TRACE(factor);
        const int size = 32 * factor;
        const QImage icon =
            Load(Theme.filePath(QStringLiteral("%1x%1/apps/rs232board.png").arg(size)));
        ASSERT_EQ(icon.size(), QSize(size, size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(Canonical(icon.pixel(x, y)),
                          Canonical(source.pixel(x / factor, y / factor)))
                    << "at (" << x << "," << y << ")";
    }
}

// Drawn by another renderer than ours: librsvg, as desktops draw it.
TEST_F(Icons, ScalableIconDrawsTheSamePixels)
{
    const QString svg = Theme.filePath(QStringLiteral("scalable/apps/rs232board.svg"));
    ASSERT_TRUE(QFile::exists(svg)) << svg.toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Factor 3 draws at 96 pixels, a size that is not among the PNG icons checked above.
    for (const int factor : {1, 3}) {
        SCOPED_TRACE(factor);
        const int size = 32 * factor;
        const QString drawn = folder.filePath(QStringLiteral("drawn.png"));
        QProcess rsvg;
        rsvg.start(QStringLiteral("rsvg-convert"), {"--width", QString::number(size), "--height",
                                                    QString::number(size), "--output", drawn, svg});
        // Also returns false when the program could not be started, so a missing tool ends here
        // with the hint on how to get it.
        ASSERT_TRUE(rsvg.waitForFinished(ToolPatienceMs))
            << "rsvg-convert did not run; ./dev installs it (Debian package librsvg2-bin)";
        ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();

        const QImage icon = Load(drawn);
        ASSERT_EQ(icon.size(), QSize(size, size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(Hex(icon.pixel(x, y)), Hex(source.pixel(x / factor, y / factor)))
                    << "at (" << x << "," << y << ")";
    }
}

} // namespace
