#include "app/kit/PlainButton.hpp"

#include <QtWidgets/QHBoxLayout>

namespace zumbrel {

PlainButton::PlainButton(QWidget* label, QWidget* parent) : QAbstractButton(parent), label_(label) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label_->accessibleName());
}

QSize PlainButton::sizeHint() const { return label_->sizeHint(); }

void PlainButton::paintEvent(QPaintEvent*) {}

}  // namespace zumbrel
