#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/kit/PillLabel.hpp"
#include "app/platform/ColorScheme.hpp"

class QLabel;

namespace zumbrel {

// The boxed notice put above content when something needs the user's attention: the tone's mark,
// a title, a detail that wraps onto as many lines as it needs, and an optional action on the
// right at its own size. The box is the tone's tint, faint on the ground and a little stronger on
// the edge. Title and detail are shown as plain text; reads the colour scheme from its environment.
class Callout final : public QWidget {
public:
    enum class Tone { info, warning };

    // The tone's colour in a colour scheme: violet for info, warning for warning.
    static QColor tint(Tone tone, ColorScheme scheme);

    // Takes over `action`, which keeps its size hint; without one the text reaches the padding.
    Callout(Tone tone, const QString& title, const QString& detail, QWidget* action = nullptr,
            QWidget* parent = nullptr);

    Tone tone() const { return tone_; }
    // Lets the mouse select the detail (and copy it from its menu), for a detail that holds a
    // command to run.
    void setDetailSelectable(bool selectable);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
    QLabel* title_;
    QLabel* detail_;
};

// The pill-shaped label of a callout's buttons (and others like them): the title on a neutral
// pill, or in white on a violet one when `prominent`, `padding` pixels from the pill's ends; faded
// while disabled (with its button).
// Callers wrap it in their own button; it lets the mouse through, so the whole pill is the
// button's to press.
class CalloutButtonLabel;
class PlainButton;

// A plain button whose look is a callout button label, named by its title for assistive
// technology.
PlainButton* calloutButton(const QString& title, bool prominent);

class CalloutButtonLabel final : public PillLabel {
public:
    CalloutButtonLabel(const QString& title, bool prominent, int padding = 11, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }

private:
    bool prominent_;
};

}  // namespace zumbrel
