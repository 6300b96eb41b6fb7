#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

class QPainter;

namespace zumbrel {

// Draws a small switch, 32 × 18 points, into `frame` (anchored at its top-left): a violet track
// with the knob on the trailing side when `isOn`, a faint grey track with the knob on the leading
// side when off, all at half opacity when not `enabled`.
void paintSwitch(QPainter& painter, const QRectF& frame, bool isOn, ColorScheme scheme, bool enabled);

// The settings' on/off switch, labelled for accessibility only. It keeps no state of its own: it
// shows `isOn` as its owner last gave it, and a click or Space asks the owner to flip it by calling
// `set(!isOn)`; it shows the new state once the owner passes it back with `setOn`.
class SettingsSwitch final : public QWidget {
    Q_OBJECT

public:
    SettingsSwitch(bool isOn, QString label, std::function<void(bool)> set, QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool isOn);
    QString label() const { return label_; }

    // Asks the owner for the other state, as a click does.
    void flip();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isOn_;
    QString label_;
    std::function<void(bool)> set_;
    bool pressed_ = false;
};

}  // namespace zumbrel
