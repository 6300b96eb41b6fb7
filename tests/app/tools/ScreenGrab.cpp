// Saves a PNG of the whole screen of the display the environment names: the end-to-end tests'
// screenshots. Points given after the file (x,y in screen pixels) have their colours printed,
// one "#rrggbb" a line, from the same picture.

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen-grab <file.png> [x,y…]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 1;
    const QImage image = screen->grabWindow(0).toImage();
    for (int index = 2; index < argc; ++index) {
        const QStringList point = QString::fromLocal8Bit(argv[index]).split(QLatin1Char(','));
        bool xOk = false;
        bool yOk = false;
        const int x = point.value(0).toInt(&xOk);
        const int y = point.value(1).toInt(&yOk);
        if (point.size() != 2 || !xOk || !yOk || !image.valid(x, y)) {
            std::fprintf(stderr, "screen-grab: no point %s on the screen\n", argv[index]);
            return 2;
        }
        std::printf("%s\n", qPrintable(image.pixelColor(x, y).name()));
    }
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
