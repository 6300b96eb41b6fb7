// Draws every registered view, light and dark, into a folder:
//   zumbrel-screens <folder> [name…]   the views named, or all
//   zumbrel-screens --list             the registered names, one a line

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTextStream>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <ctime>

#include "app/kit/Environment.hpp"
#include "app/kit/Motion.hpp"
#include "app/platform/Appearance.hpp"
#include "app/screens/Screens.hpp"

namespace {

using namespace zumbrel;

// The view on a ground of the window colour, in `scheme`, as for a screenshot.
QPixmap picture(const screens::Screen& screen, ColorScheme scheme) {
    QApplication::setPalette(Appearance::palette(scheme));
    QWidget host;
    host.setAutoFillBackground(true);
    environment::setColorScheme(&host, scheme);
    environment::setRenderingForScreenshot(&host, true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(screen.build(scheme).release());
    // Its own size: adjustSize() would keep a window within two thirds of the (small, offscreen)
    // screen and cut a tall sheet off. Text that wraps is as tall as its width makes it.
    QSize size = host.sizeHint();
    if (host.hasHeightForWidth()) size.setHeight(host.heightForWidth(size.width()));
    host.resize(size.expandedTo(host.minimumSizeHint()));
    host.show();
    QApplication::processEvents();
    return host.grab();
}

}  // namespace

int main(int argc, char** argv) {
    // Pictures that look the same on every machine: no display, scale 2, one font, one locale
    // and one time zone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("TZ", "UTC");
    qputenv("LC_ALL", "en_US.UTF-8");
    ::tzset();
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // Every effect that follows the clock stands still at one instant: a sweep half-way across,
    // a turn a third round.
    motion::Ticker::shared().setClock([] { return screens::heldInstant; });

    QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--list")) {
        QTextStream out(stdout);
        for (const screens::Screen& screen : screens::all()) out << screen.name << '\n';
        return 0;
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: zumbrel-screens <folder> [name…] | --list\n");
        return 2;
    }
    const QDir folder(arguments.takeFirst());
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "zumbrel-screens: can't make %s\n", qPrintable(folder.path()));
        return 1;
    }
    int status = 0;
    int drawn = 0;
    for (const screens::Screen& screen : screens::all()) {
        if (!arguments.isEmpty() && !arguments.contains(screen.name)) continue;
        for (const auto& [scheme, suffix] : {std::pair{ColorScheme::light, "light"}, {ColorScheme::dark, "dark"}}) {
            const QString path = folder.filePath(screen.name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png"));
            const QPixmap pixmap = picture(screen, scheme);
            if (pixmap.isNull() || !pixmap.save(path, "PNG")) {
                std::fprintf(stderr, "zumbrel-screens: couldn't draw %s\n", qPrintable(path));
                status = 1;
            }
        }
        ++drawn;
    }
    std::printf("%d views drawn light and dark into %s\n", drawn, qPrintable(folder.path()));
    return status;
}
