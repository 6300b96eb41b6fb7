#pragma once

#include <benchmark/benchmark.h>

#include <QtGui/QFont>
#include <QtWidgets/QApplication>

namespace zumbrel::bench {

// Runs the program's benchmarks in an application on the offscreen platform, in DejaVu Sans, at
// `scale` device pixels per pixel unless QT_SCALE_FACTOR says otherwise (0: the platform's own).
inline int runAppBenchmarks(int argc, char** argv, double scale) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (scale > 0 && qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    QApplication application(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zumbrel::bench
