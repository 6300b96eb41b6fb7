#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/platform/ColorScheme.hpp"

// The pictures of `make screens`: every view registered here is built from fixtures and drawn
// light and dark to <folder>/<name>-light.png and <name>-dark.png.
//
// A file adds its views with one registration each, at namespace scope:
//
//     const zumbrel::screens::Registration avatars("avatars", [](zumbrel::ColorScheme scheme) {
//         return std::make_unique<SomeView>(...);
//     });
//
// The view is laid on a window-coloured ground in the scheme, with the environment's colour scheme
// set and `renderingForScreenshot` true, on the offscreen platform at scale 2, in DejaVu Sans,
// en_US and UTC. Builders take the scheme only for the fixture values a caller would pick by it
// (a colour passed in); views read it from their environment.
namespace zumbrel::screens {

using Build = std::function<std::unique_ptr<QWidget>(ColorScheme scheme)>;

struct Screen {
    QString name;
    Build build;
};

// The registered views, in registration order within a file.
const std::vector<Screen>& all();

// Registers a view; the name must be new and fit a file name.
struct Registration {
    Registration(const char* name, Build build);
};

// The moment every picture shows as now: Saturday 14 March 2026, 09:30 UTC.
std::chrono::system_clock::time_point now();

// The instant the motion clock is held at, in seconds: a shimmer's sweep stands half-way (2.1 is
// 1.5 sweeps of 1.4 seconds) and a refresh indicator a third of a turn round (2⅓ turns of 0.9).
inline constexpr double heldInstant = 2.1;

// Fixture helpers: a caption under a view, and rows of captioned views.
std::unique_ptr<QWidget> captioned(std::unique_ptr<QWidget> view, const QString& caption);
std::unique_ptr<QWidget> rows(std::vector<std::vector<std::unique_ptr<QWidget>>> cells);

}  // namespace zumbrel::screens
