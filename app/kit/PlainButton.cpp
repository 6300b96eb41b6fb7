/*
 * Lets any widget act as a button: the label supplies the look, size and name, while the button
 * around it takes the input.
 */
#include "app/kit/PlainButton.hpp"

#include <QtWidgets/QHBoxLayout>

#include <utility>

#include "app/kit/SettingsBlocks.hpp"

namespace zumbrel {

PlainButton::PlainButton(QWidget* label, QWidget* parent) : QAbstractButton(parent), label_(label) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Copied once; a later change of the label's name does not reach the button.
    setAccessibleName(label_->accessibleName());
    // The views inside take their text role from the nearest ground: the window's, not a button's.
    setBackgroundRole(QPalette::Window);
}

QSize PlainButton::sizeHint() const {
    // The minimum is applied first, then the maximum: a hint of 50 by 20 on a label fixed at 32 by
    // 32 becomes 50 by 32, then 32 by 32.
    return label_->sizeHint().expandedTo(label_->minimumSize()).boundedTo(label_->maximumSize());
}

// Qt's base class leaves this pure virtual, so even an empty body is needed.
void PlainButton::paintEvent(QPaintEvent*) {}

PlainButton* textButton(const QString& title, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    auto* button = new PlainButton(plainLabel(title, font, std::move(tone)));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title);
    return button;
}

}  // namespace zumbrel
