// SPDX-License-Identifier: Apache-2.0
// Draws the product's pictures and writes them as PNG files into the directory named on
// the command line: the banner of the main window, the tree's certificate and key
// pictures (16 colours, opaque, in 32-pixel strips) and the program icon: PNG files in
// the sizes desktops ask for, and the same drawing as a scalable SVG file. The banner and
// the tree pictures are also written as Windows bitmaps (the tree pictures at 4 bits a
// pixel, the banner at 24), which the Windows program carries as its bitmap resources,
// and the icon as a Windows icon file of nine images: 48, 32 and 16 pixels in 16 colours,
// the same in 256 colours, 48 and 16 at 32 bits a pixel and 32 at 24.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

// The 16 colours of the tree pictures.
const QVector<QRgb> kPalette16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

const QColor kBlack(0, 0, 0);
const QColor kMaroon(128, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kOlive(128, 128, 0);
const QColor kNavy(0, 0, 128);
const QColor kSilver(192, 192, 192);
const QColor kGray(128, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

bool Save(const QImage& image, const QDir& directory, const char* name) {
    const QString path = directory.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("draw-pictures: wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

void AppendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// A bottom-up Windows bitmap (BITMAPFILEHEADER, BITMAPINFOHEADER, palette, rows padded to
// 4 bytes): 4 bits a pixel with the 16-colour palette for an indexed picture, else 24.
QByteArray WindowsBitmap(const QImage& image) {
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const int bits = indexed ? 4 : 24;
    const int rowBytes = ((image.width() * bits + 31) / 32) * 4;
    const int paletteBytes = indexed ? 16 * 4 : 0;
    const int offset = 14 + 40 + paletteBytes;
    QByteArray out;
    out.append("BM", 2);
    AppendLittleEndian(out, static_cast<std::uint32_t>(offset + rowBytes * image.height()), 4);
    AppendLittleEndian(out, 0, 4);
    AppendLittleEndian(out, static_cast<std::uint32_t>(offset), 4);
    AppendLittleEndian(out, 40, 4);
    AppendLittleEndian(out, static_cast<std::uint32_t>(image.width()), 4);
    AppendLittleEndian(out, static_cast<std::uint32_t>(image.height()), 4);
    AppendLittleEndian(out, 1, 2);
    AppendLittleEndian(out, static_cast<std::uint32_t>(bits), 2);
    AppendLittleEndian(out, 0, 4);  // no compression
    AppendLittleEndian(out, static_cast<std::uint32_t>(rowBytes * image.height()), 4);
    AppendLittleEndian(out, 3780, 4);  // 96 dots an inch
    AppendLittleEndian(out, 3780, 4);
    AppendLittleEndian(out, indexed ? 16 : 0, 4);
    AppendLittleEndian(out, 0, 4);
    if (indexed) {
        for (int i = 0; i < 16; ++i) {
            const QRgb colour = i < image.colorCount() ? image.color(i) : qRgb(0, 0, 0);
            out.append(static_cast<char>(qBlue(colour)));
            out.append(static_cast<char>(qGreen(colour)));
            out.append(static_cast<char>(qRed(colour)));
            out.append('\0');
        }
    }
    const QImage rgb = indexed ? image : image.convertToFormat(QImage::Format_RGB32);
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < image.width(); ++x) {
            if (indexed) {
                const int index = image.pixelIndex(x, y) & 0x0F;
                row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
            } else {
                const QRgb colour = rgb.pixel(x, y);
                row[3 * x] = static_cast<char>(qBlue(colour));
                row[3 * x + 1] = static_cast<char>(qGreen(colour));
                row[3 * x + 2] = static_cast<char>(qRed(colour));
            }
        }
        out.append(row);
    }
    return out;
}

bool SaveBitmap(const QImage& image, const QDir& directory, const char* name) {
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    const QByteArray bytes = WindowsBitmap(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("draw-pictures: wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

// Keeps a picture drawn in the 16 colours as a 16-colour indexed image.
QImage To16Colours(const QImage& image) {
    return image.convertToFormat(QImage::Format_Indexed8, kPalette16, Qt::ThresholdDither | Qt::AvoidDither);
}

// ---- certificate: a page with text lines and a seal with ribbons ---------------------

void DrawCertificate(QPainter& p, int left, bool selected) {
    p.save();
    p.translate(left, 0);
    const QColor page = selected ? kSilver : kWhite;
    const QColor ink = selected ? kBlue : kGray;
    const QColor outline = selected ? kNavy : kBlack;
    // Page with the top-right corner folded.
    QPolygon sheet({QPoint(4, 1), QPoint(21, 1), QPoint(27, 7), QPoint(27, 29), QPoint(4, 29)});
    p.setPen(outline);
    p.setBrush(page);
    p.drawPolygon(sheet);
    p.setBrush(selected ? kWhite : kSilver);
    p.drawPolygon(QPolygon({QPoint(21, 1), QPoint(21, 7), QPoint(27, 7)}));
    // Title and text lines.
    p.setPen(selected ? kNavy : kBlack);
    p.drawLine(8, 5, 17, 5);
    p.setPen(ink);
    for (int y : {9, 12, 15}) p.drawLine(8, y, 23, y);
    p.drawLine(8, 18, 14, 18);
    // Ribbons under the seal.
    const QColor ribbon = selected ? kMaroon : kNavy;
    p.setPen(ribbon);
    p.setBrush(ribbon);
    p.drawPolygon(QPolygon({QPoint(16, 24), QPoint(19, 24), QPoint(18, 31), QPoint(17, 29), QPoint(15, 31)}));
    p.drawPolygon(QPolygon({QPoint(20, 24), QPoint(23, 24), QPoint(24, 31), QPoint(22, 29), QPoint(21, 31)}));
    // The seal.
    const QColor seal = selected ? kYellow : kRed;
    const QColor core = selected ? kRed : kYellow;
    p.setPen(selected ? kOlive : kMaroon);
    p.setBrush(seal);
    p.drawEllipse(QPoint(19, 22), 5, 5);
    p.setPen(core);
    p.setBrush(core);
    p.drawEllipse(QPoint(19, 22), 2, 2);
    p.restore();
}

QImage TreeImages() {
    QImage image(67, 32, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawCertificate(p, 0, false);
    DrawCertificate(p, 32, true);
    p.end();
    return To16Colours(image);
}

// ---- keys --------------------------------------------------------------------------------

// A key lying from the top left to the bottom right: a round bow with a hole, a shaft and
// two teeth. Drawn in a 32 x 32 box.
QPainterPath KeyOutline() {
    QPainterPath key;
    key.addEllipse(QPointF(9.5, 9.5), 7.0, 7.0);
    QPainterPath shaft;
    shaft.addRect(QRectF(0, -2, 17, 4));
    shaft.addRect(QRectF(9, 2, 3, 4));
    shaft.addRect(QRectF(14, 2, 3, 5));
    QTransform place;
    place.translate(14, 14);
    place.rotate(45);
    key = key.united(place.map(shaft));
    return key.simplified();
}

QImage KeyPicture(const QColor& shape) {
    QImage image(33, 32, QImage::Format_RGB32);
    image.fill(kWhite);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPainterPath key = KeyOutline();
    // The coloured key shape: the key's outline grown by a few pixels.
    QPainterPathStroker grow;
    grow.setWidth(5);
    grow.setJoinStyle(Qt::RoundJoin);
    grow.setCapStyle(Qt::RoundCap);
    const QPainterPath halo = grow.createStroke(key).united(key);
    p.setPen(Qt::NoPen);
    p.setBrush(shape);
    p.drawPath(halo);
    // The yellow key over it, with a dark edge, and the bow's hole showing the shape.
    p.setPen(kOlive);
    p.setBrush(kYellow);
    p.drawPath(key);
    p.setPen(kOlive);
    p.setBrush(shape);
    p.drawEllipse(QPointF(8.5, 8.5), 2.5, 2.5);
    p.end();
    return To16Colours(image);
}

// ---- program icon: a USB token with a key on it -----------------------------------------

// Drawn on a 48 x 48 canvas; the painter scales it to the size wanted.
void DrawIcon(QPainter& p) {
    // Connector.
    p.setPen(QPen(QColor(90, 90, 100), 1.2));
    p.setBrush(QColor(205, 208, 215));
    p.drawRect(QRectF(17, 2, 14, 11));
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(20, 5, 3, 3));
    p.drawRect(QRectF(25, 5, 3, 3));
    // Body.
    QLinearGradient body(0, 10, 0, 46);
    body.setColorAt(0, QColor(40, 78, 150));
    body.setColorAt(1, QColor(16, 32, 80));
    p.setPen(QPen(QColor(10, 20, 50), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(10, 11, 28, 35), 7, 7);
    // Key emblem.
    p.save();
    p.translate(11.5, 14.5);
    p.scale(0.8, 0.8);
    p.setPen(QPen(QColor(120, 90, 0), 1.2));
    p.setBrush(QColor(255, 208, 40));
    QPainterPath key = KeyOutline();
    key.addEllipse(QPointF(8.5, 8.5), 2.5, 2.5);  // the hole
    key.setFillRule(Qt::OddEvenFill);
    p.drawPath(key);
    p.restore();
    // A light at the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 230, 120));
    p.drawEllipse(QPointF(16.5, 40.5), 2, 2);
}

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size / 48.0, size / 48.0);
    DrawIcon(p);
    p.end();
    return image;
}

bool SaveScalableIcon(const QDir& directory, const char* name) {
    const QString path = directory.filePath(QString::fromLatin1(name));
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(48, 48));
    svg.setViewBox(QRect(0, 0, 48, 48));
    svg.setTitle(QStringLiteral("Keldar Cliente"));
    svg.setDescription(QStringLiteral("A USB token with a key on it"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    DrawIcon(p);
    p.end();
    std::printf("draw-pictures: wrote %s (scalable)\n", qPrintable(path));
    return true;
}

// ---- the Windows icon file ---------------------------------------------------------------

struct IconImage {
    int size;
    int bits;  // 4, 8, 24 or 32
};
constexpr IconImage kIconImages[] = {{48, 4}, {32, 4},  {16, 4},  {48, 8}, {32, 8},
                                     {16, 8}, {48, 32}, {32, 24}, {16, 32}};

// The picture in the colours an icon image of that depth holds: the 16 colours, a palette
// of at most 256, or true colour. A pixel is shown where it is at least half opaque.
QImage IconColours(const QImage& drawn, int bits) {
    QImage opaque(drawn.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            const int alpha = qAlpha(pixel);
            opaque.setPixel(
                x, y,
                alpha == 0 ? qRgb(0, 0, 0)
                           : qRgb(qRed(pixel) * 255 / alpha, qGreen(pixel) * 255 / alpha, qBlue(pixel) * 255 / alpha));
        }
    }
    if (bits == 4) return To16Colours(opaque);
    if (bits == 8) return opaque.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    return opaque;
}

// One image of the icon file: its header (twice the height, for the mask), its palette,
// its colour rows and its mask rows, each bottom-up and padded to 4 bytes.
QByteArray IconImageBytes(const IconImage& wanted) {
    const QImage drawn = Icon(wanted.size).convertToFormat(QImage::Format_ARGB32);
    const QImage colours = IconColours(drawn, wanted.bits);
    const int size = wanted.size;
    const int paletteEntries = wanted.bits <= 8 ? 1 << wanted.bits : 0;
    const int rowBytes = ((size * wanted.bits + 31) / 32) * 4;
    const int maskRowBytes = ((size + 31) / 32) * 4;
    QByteArray out;
    for (std::uint32_t value : {40u, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(2 * size)})
        AppendLittleEndian(out, value, 4);
    AppendLittleEndian(out, 1, 2);
    AppendLittleEndian(out, static_cast<std::uint32_t>(wanted.bits), 2);
    AppendLittleEndian(out, 0, 4);  // no compression
    AppendLittleEndian(out, static_cast<std::uint32_t>((rowBytes + maskRowBytes) * size), 4);
    for (int i = 0; i < 4; ++i) AppendLittleEndian(out, 0, 4);
    for (int i = 0; i < paletteEntries; ++i) {
        const QRgb colour = i < colours.colorCount() ? colours.color(i) : qRgb(0, 0, 0);
        for (int part : {qBlue(colour), qGreen(colour), qRed(colour), 0}) out.append(static_cast<char>(part));
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < size; ++x) {
            const QRgb colour = colours.pixel(x, y);
            if (wanted.bits == 4) {
                const int index = colours.pixelIndex(x, y) & 0x0F;
                row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
            } else if (wanted.bits == 8) {
                row[x] = static_cast<char>(colours.pixelIndex(x, y));
            } else {
                const int width = wanted.bits / 8;
                row[width * x] = static_cast<char>(qBlue(colour));
                row[width * x + 1] = static_cast<char>(qGreen(colour));
                row[width * x + 2] = static_cast<char>(qRed(colour));
                if (width == 4) row[width * x + 3] = static_cast<char>(qAlpha(drawn.pixel(x, y)));
            }
        }
        out.append(row);
    }
    // The mask: a set bit lets the background through.
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRowBytes, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(drawn.pixel(x, y)) < 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

// The icon file: its directory of the nine images, then the images.
bool SaveWindowsIcon(const QDir& directory, const char* name) {
    QByteArray header;
    QByteArray images;
    AppendLittleEndian(header, 0, 2);
    AppendLittleEndian(header, 1, 2);  // an icon
    AppendLittleEndian(header, std::size(kIconImages), 2);
    const int firstOffset = 6 + 16 * static_cast<int>(std::size(kIconImages));
    for (const IconImage& image : kIconImages) {
        const QByteArray bytes = IconImageBytes(image);
        header.append(static_cast<char>(image.size));
        header.append(static_cast<char>(image.size));
        header.append(static_cast<char>(image.bits == 4 ? 16 : 0));  // colours, 0 for 256 and more
        header.append('\0');
        AppendLittleEndian(header, 1, 2);  // planes
        AppendLittleEndian(header, static_cast<std::uint32_t>(image.bits), 2);
        AppendLittleEndian(header, static_cast<std::uint32_t>(bytes.size()), 4);
        AppendLittleEndian(header, static_cast<std::uint32_t>(firstOffset + images.size()), 4);
        images.append(bytes);
    }
    const QString path = directory.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header + images) != header.size() + images.size()) {
        std::fprintf(stderr, "draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("draw-pictures: wrote %s (%zu images)\n", qPrintable(path), std::size(kIconImages));
    return true;
}

// ---- banner ----------------------------------------------------------------------------

QImage Banner() {
    QImage image(393, 60, QImage::Format_RGB32);
    image.fill(kBlack);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // A soft glow behind the emblem.
    QRadialGradient glow(QPointF(30, 30), 30);
    glow.setColorAt(0, QColor(40, 60, 110));
    glow.setColorAt(1, QColor(0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(30, 30), 30, 30);
    // Emblem: the key, in light gold.
    p.save();
    p.translate(12, 11);
    p.scale(1.2, 1.2);
    p.setPen(QPen(QColor(150, 120, 40), 1.0));
    p.setBrush(QColor(240, 210, 120));
    QPainterPath key = KeyOutline();
    key.addEllipse(QPointF(8.5, 8.5), 2.5, 2.5);
    key.setFillRule(Qt::OddEvenFill);
    p.drawPath(key);
    p.restore();
    // Name and slogan.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(24);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(245, 245, 245));
    p.drawText(QPointF(64, 30), QStringLiteral("Keldar"));
    const qreal nameWidth = QFontMetricsF(name).horizontalAdvance(QStringLiteral("Keldar "));
    name.setBold(false);
    p.setFont(name);
    p.setPen(QColor(170, 195, 240));
    p.drawText(QPointF(64 + nameWidth, 30), QStringLiteral("Cliente"));
    QFont slogan(QStringLiteral("DejaVu Sans"));
    slogan.setPixelSize(11);
    slogan.setItalic(true);
    p.setFont(slogan);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QPointF(65, 47), QStringLiteral("Sua identidade digital, segura na palma da m\u00e3o"));
    // A thin line under the name.
    QLinearGradient line(64, 0, 380, 0);
    line.setColorAt(0, QColor(170, 195, 240));
    line.setColorAt(1, QColor(0, 0, 0));
    p.setPen(QPen(QBrush(line), 1));
    p.drawLine(QPointF(64, 35.5), QPointF(380, 35.5));
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-pictures OUTPUT-DIRECTORY\n");
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.exists()) {
        std::fprintf(stderr, "draw-pictures: no directory %s\n", argv[1]);
        return 2;
    }
    const QImage banner = Banner();
    const QImage treeImages = TreeImages();
    const QImage publicKey = KeyPicture(kGreen);
    const QImage privateKey = KeyPicture(kRed);
    bool ok = Save(banner, directory, "banner.png");
    ok = Save(treeImages, directory, "tree_images.png") && ok;
    ok = Save(publicKey, directory, "public_key.png") && ok;
    ok = Save(privateKey, directory, "private_key.png") && ok;
    ok = SaveBitmap(banner, directory, "banner.bmp") && ok;
    ok = SaveBitmap(treeImages, directory, "tree_images.bmp") && ok;
    ok = SaveBitmap(publicKey, directory, "public_key.bmp") && ok;
    ok = SaveBitmap(privateKey, directory, "private_key.bmp") && ok;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QByteArray name = "icon-" + QByteArray::number(size) + ".png";
        ok = Save(Icon(size), directory, name.constData()) && ok;
    }
    ok = SaveScalableIcon(directory, "icon.svg") && ok;
    ok = SaveWindowsIcon(directory, "keldar-cliente.ico") && ok;
    return ok ? 0 : 1;
}
