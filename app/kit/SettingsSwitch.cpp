/*
 * Draws an on/off switch and turns input into requests to its owner. A left click, the Space key
 * and the accessibility action all end in flip(), which calls the owner's callback with the
 * opposite value and leaves isOn_ alone. The owner's answer comes through setOn, which stores the
 * value, repaints and tells assistive technology. Painting goes through paintSwitch, a free
 * function that works on a given painter without a widget.
 */
#include "app/kit/SettingsSwitch.hpp"

#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>

#include "app/kit/Environment.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

// The widget's fixed size, its size hint and the drawing share these two; the knob's 20 × 16 size
// is written out separately and must be kept in step with them.
constexpr qreal switchWidth = 32;
constexpr qreal switchHeight = 18;

using Theme::withOpacity;

// A checkable check box to assistive technology, named by the switch's label; toggling it asks
// the owner, as a click does.
class SwitchAccessible final : public QAccessibleWidget {
public:
    explicit SwitchAccessible(SettingsSwitch* view) : QAccessibleWidget(view, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return view()->label();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        // Begins with the base state, so flags such as focused and disabled are kept.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = view()->isOn();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) {
            // flip() does not check whether the switch is enabled, so it is checked here. For a
            // disabled switch the request ends without effect and is not passed on to the base
            // class.
            if (view()->isEnabled()) view()->flip();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    SettingsSwitch* view() const { return static_cast<SettingsSwitch*>(widget()); }
};

// The name must match the class's meta-object name, namespace included; after a rename the switch
// would quietly lose this interface. Returning null leaves other objects to Qt's remaining
// factories.
QAccessibleInterface* switchAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("zumbrel::SettingsSwitch") && object != nullptr && object->isWidgetType())
        return new SwitchAccessible(static_cast<SettingsSwitch*>(object));
    return nullptr;
}

}  // namespace

void paintSwitch(QPainter& painter, const QRectF& frame, bool isOn, ColorScheme scheme, bool enabled) {
    if (!enabled) {
        // Half opacity for the switch as a whole: drawn on a layer of its own first, so the knob
        // doesn't let the track show through.
        const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        // Sized in device pixels so the switch stays sharp: at a scale of 2 the layer is 64 × 36
        // pixels, while drawing on it still uses 32 × 18 points.
        QImage layer((QSizeF(switchWidth, switchHeight) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(scale);
        layer.fill(Qt::transparent);
        QPainter layerPainter(&layer);
        // Passing true for enabled takes the direct path below, so the recursion is one level
        // deep.
        paintSwitch(layerPainter, QRectF(0, 0, switchWidth, switchHeight), isOn, scheme, true);
        layerPainter.end();
        painter.save();
        // Multiplies the painter's opacity instead of replacing it, so a caller drawing at 0.8
        // gets 0.4.
        painter.setOpacity(painter.opacity() * 0.5);
        painter.drawImage(QRectF(frame.topLeft(), QSizeF(switchWidth, switchHeight)), layer);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(frame.topLeft(), QSizeF(switchWidth, switchHeight));

    QColor ground = Theme::violet(scheme);
    if (!isOn) ground = Theme::switchTrackOff(scheme);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawPath(Capsule(track));
    if (!isOn) {
        // The border lies inside the edge: a half-width stroke on a path inset by a quarter.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::switchEdge(scheme), 0.5));
        painter.drawPath(Capsule(track.adjusted(0.25, 0.25, -0.25, -0.25)));
    }

    // On, the knob starts at 32 - 1 - 20 = 11 and ends at 31; off, it runs from 1 to 21. Either
    // way one point of track shows beside it, and also above and below.
    const QRectF knob(track.left() + (isOn ? switchWidth - 1 - 20 : 1), track.top() + 1, 20, 16);
    painter.setPen(Qt::NoPen);
    // The shadow: black at 0.25 with a one-point blur, half a point down, approximated by two
    // rings fading outwards.
    painter.setBrush(Theme::shadow(0.25 * 0.5));
    painter.drawPath(Capsule(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5)));
    // Each of the two shapes carries 0.125. Where they overlap they build up to about 0.23, close
    // to the intended 0.25, and the wider one alone forms the fainter outer ring.
    painter.setBrush(Theme::shadow(0.25 * 0.5));
    painter.drawPath(Capsule(knob.translated(0, 0.5)));
    painter.setBrush(Qt::white);
    painter.drawPath(Capsule(knob));
    painter.restore();
}

SettingsSwitch::SettingsSwitch(bool isOn, QString label, std::function<void(bool)> set, QWidget* parent)
    : QWidget(parent), isOn_(isOn), label_(std::move(label)), set_(std::move(set)) {
    // A static initialiser runs once, when the first switch is built, so later switches do not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(switchAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("SettingsSwitch"));
    setFixedSize(static_cast<int>(switchWidth), static_cast<int>(switchHeight));
    // Accepts focus by Tab and by click; without focus the Space key would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
}

void SettingsSwitch::setOn(bool isOn) {
    // An unchanged value causes no repaint and no announcement. The callback is not called from
    // here, so an owner may call setOn from inside it without starting a loop.
    if (isOn == isOn_) return;
    isOn_ = isOn;
    update();
    QAccessible::State changed;
    // In this event the flag marks which state changed, not its new value; the value itself is
    // read from the interface's state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize SettingsSwitch::sizeHint() const { return {static_cast<int>(switchWidth), static_cast<int>(switchHeight)}; }

void SettingsSwitch::flip() {
    if (set_) set_(!isOn_);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSwitch(painter, QRectF(rect()), isOn_, environment::colorScheme(this), isEnabled());
}

void SettingsSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void SettingsSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a left press on this switch.
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    event->accept();
    // Dragging off before letting go cancels the click. The press is already cleared by now, so
    // the owner's callback runs with the gesture finished.
    if (rect().contains(event->position().toPoint())) flip();
}

void SettingsSwitch::keyPressEvent(QKeyEvent* event) {
    // Holding Space down flips once; the repeats go to the base class.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        flip();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zumbrel
