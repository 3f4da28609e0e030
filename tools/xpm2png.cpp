// Build-time converter: the XPM pictures in resources/ become the PNG theme icons, so no PNG is
// kept in the repository and no image tool beyond Qt is needed.
//   xpm2png <in.xpm> <out.png> [size]   size: the picture must be size x size pixels
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: xpm2png <in.xpm> <out.png> [size]\n");
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QImage image(in, "XPM");
    if (image.isNull()) {
        std::fprintf(stderr, "xpm2png: cannot read %s as XPM\n", argv[1]);
        return 1;
    }
    // A picture drawn for the wrong size would end up in the wrong theme folder.
    if (argc == 4) {
        const int size = std::atoi(argv[3]);
        if (image.width() != size || image.height() != size) {
            std::fprintf(stderr, "xpm2png: %s is %dx%d, expected %dx%d\n", argv[1], image.width(),
                         image.height(), size, size);
            return 1;
        }
    }
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "xpm2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
