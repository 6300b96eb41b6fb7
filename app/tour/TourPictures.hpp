#pragma once

#include <QtCore/QRectF>
#include <QtCore/QStringList>

#include <vector>

#include "app/tour/PictureKit.hpp"

class QPainter;

// The tour's drawn examples: fixed sample data, no state, nothing read from the app. Each takes
// the width its host gives and is as tall as its content; `paint` draws it into `bounds`, whose
// height is at least `height(width)`.
namespace zumbrel {

// Two accounts ranked by what resets first, and why the first is used next.
struct ValuePicture {
    const PictureColors& colors;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

// A drawn terminal showing a few lines; dark in both schemes.
struct TerminalPicture {
    struct Line {
        bool banner = false;
        std::vector<picture::Run> text;
    };
    std::vector<Line> lines;
    ColorScheme scheme;

    static QFont mono();
    // "~/code/api $ zumbrel <command>".
    static std::vector<picture::Run> prompt(const QString& command);
    // "zumbrel → <profile><rest>".
    static std::vector<picture::Run> result(const QString& profile, const QString& rest);
    // The near-limit warning and a continued conversation; a launch.
    static const std::vector<Line>& continueLines();
    static const std::vector<Line>& launchLines();

    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

// The profiles pane with two signed-in Claude accounts and the pointer on Add Profile.
struct AccountsPicture {
    const PictureColors& colors;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

// A project as the panel's Projects tab lists it, with each tool's account choice.
struct ProjectsPicture {
    const PictureColors& colors;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

// The Launch settings with the Terminal menu open and the pointer on Ghostty.
struct TerminalChoicePicture {
    const PictureColors& colors;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;

    // The open menu's entries, top to bottom: the terminals this system can open, each by the
    // name the settings and the status menu give it.
    static QStringList entries();

private:
    static qreal menuHeight();
};

// The menu bar with the mark clicked and its panel open, the pointer on Launch.
struct LaunchPicture {
    const PictureColors& colors;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

// The right end of the menu bar, the mark highlighted by the clock, a callout pointing at it.
struct MenuBarPicture {
    ColorScheme scheme;
    qreal height(qreal width) const;
    void paint(QPainter& painter, const QRectF& bounds) const;
};

}  // namespace zumbrel
