#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>

#include "app/platform/ColorScheme.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel {

// The app's named colours, each as it looks in a colour scheme. Views pass the scheme they read
// from their environment: `Theme::violet(environment::colorScheme(this))`.
namespace Theme {

QColor violet(ColorScheme scheme);        // the accent
QColor deepViolet(ColorScheme scheme);
QColor gold(ColorScheme scheme);          // the spark
QColor warning(ColorScheme scheme);
QColor critical(ColorScheme scheme);
QColor criticalText(ColorScheme scheme);  // critical, legible as text
QColor ok(ColorScheme scheme);
QColor tertiary(ColorScheme scheme);      // a neutral grey, the same in both schemes
QColor fill(ColorScheme scheme);          // a faint neutral ground, the same in both schemes

// Text and lines: the primary and secondary text colours, and dividers.
QColor primary(ColorScheme scheme);
QColor secondary(ColorScheme scheme);
QColor divider(ColorScheme scheme);

// The colour of a tool, for everything coloured by provider: avatars, badges, rows, cards.
QColor provider(Provider tool, ColorScheme scheme);

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, qreal opacity);

// The application font at `pixels` device-independent pixels and the nearest weight it has.
QFont font(int pixels, QFont::Weight weight = QFont::Normal);

}  // namespace Theme
}  // namespace zumbrel
