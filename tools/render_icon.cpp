// Renders an SVG picture into a square PNG of a given size (the icon theme's fixed sizes).
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s input.svg size output.png\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    // atoi gives 0 for text that is not a number, which the range check rejects.
    const int size = std::atoi(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    if (size <= 0 || size > 4096) {
        std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[2]);
        return 2;
    }

    QSvgRenderer svg(input);
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The image starts uninitialised, so it is cleared to transparent so that the areas the SVG
    // leaves empty stay clear.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The picture is scaled to fill the whole size × size image.
        svg.render(&painter);
    }
    // The painter's scope has closed here, so painting is finished before the image is saved.
    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
