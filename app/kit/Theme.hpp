#pragma once

#include <QtCore/QList>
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
// In place of the tool's colour where its account is dimmed.
QColor dimmedProvider(ColorScheme scheme);

// Text and symbols on a filled colour (the accent, a tool's colour, a tile), and dimmed when the
// control under them is off.
QColor onFill(ColorScheme scheme);
QColor onFillDisabled(ColorScheme scheme);

// Black at `opacity`: every drop shadow under a control, a pill or a menu.
QColor shadow(qreal opacity);

// The neutral grey that faint grounds and dashed outlines are made of, and the ground of what is
// missing (a folder that isn't there).
QColor neutral(ColorScheme scheme);
QColor missing(ColorScheme scheme);

// Grounds of whole windows and panels.
QColor popoverGround(ColorScheme scheme);
QColor sidebarGround(ColorScheme scheme);  // laid at 0.92 over the window
QColor tourGround(ColorScheme scheme);

// Grounds that stand on a window or a card.
QColor raisedGround(ColorScheme scheme);   // a disc or an editor over the window: white, dark grey
QColor badgeRing(ColorScheme scheme);      // the ring that parts an avatar's badge from the disc
QColor lockGround(ColorScheme scheme);
QColor fieldGround(ColorScheme scheme);    // a text field
QColor pictureFieldGround(ColorScheme scheme);  // a text field as a screenshot stand-in draws it
QColor exampleGround(ColorScheme scheme);  // an example command to copy
QColor codeGround(ColorScheme scheme);     // a command to run, recessed in the card
QColor cardSurface(ColorScheme scheme);    // the expanded account card, under its tool's tint
QColor tileGround(ColorScheme scheme);     // a limit's tile inside the card
QColor projectCardGround(ColorScheme scheme);
QColor cardEdge(ColorScheme scheme);       // the hairline around a project's card
QColor groupedGround(ColorScheme scheme);  // the cards that group a sheet's rows
QColor hoverGround(ColorScheme scheme);    // a row under the pointer
QColor footerRule(ColorScheme scheme);     // the line above a footer

// Controls: segmented control and switch tracks, the capsule tabs and their pill, a radio's
// edge, the shimmer that sweeps over loading text.
QColor segmentTrack(ColorScheme scheme);
QColor switchTrackOff(ColorScheme scheme);
QColor switchEdge(ColorScheme scheme);
QColor tabsTrack(ColorScheme scheme);
QColor selectedPill(ColorScheme scheme);
QColor radioGround(ColorScheme scheme);
QColor radioEdge(ColorScheme scheme);
QColor shimmer(ColorScheme scheme);

// The app's mark: its tile's gradient from the top-left corner to the bottom-right.
QColor markTop(ColorScheme scheme);
QColor markBottom(ColorScheme scheme);

// The menu bar: its ink (text and an untinted mark), the track of the meter, and the light bar
// with its edge that the settings preview draws in both schemes.
QColor menuBarInk(ColorScheme scheme);
QColor menuBarTrack(ColorScheme scheme);
QColor menuBarGround(ColorScheme scheme);
QColor menuBarEdge(ColorScheme scheme);

// The settings sections' tiles (General and Profiles take the tertiary grey and the accent); the
// tour's pictures of those sections repeat them. Folders everywhere take the Projects blue.
QColor folder(ColorScheme scheme);
QColor launchTile(ColorScheme scheme);
QColor notificationsTile(ColorScheme scheme);
QColor menuBarTile(ColorScheme scheme);
QColor pollingTile(ColorScheme scheme);
QColor commandLineTile(ColorScheme scheme);
QColor aboutTile(ColorScheme scheme);

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, qreal opacity);

// The application font at `pixels` device-independent pixels and the nearest weight it has.
QFont font(int pixels, QFont::Weight weight = QFont::Normal);

// The monospaced font at `pixels` device-independent pixels, which may be a fraction (10.5), and
// the nearest weight it has: the system's fixed-width font when it draws every letter as wide as
// the others, else the first of the common monospaced families that does. (The fixed-pitch flag
// of the font configuration is no guide: it is missing from some faces that are monospaced.)
QFont monospaced(qreal pixels, QFont::Weight weight = QFont::Normal);

// The first of `faces` that draws a narrow letter as wide as a wide one, as the font database
// resolves it, with that family named; the first of `faces` when none does.
QFont firstMonospaced(const QList<QFont>& faces);

}  // namespace Theme
}  // namespace zumbrel
