/*
 * Wraps one GettingStartedView in a fixed-size top-level window and turns key presses into calls
 * on the view model that both share. The model is held by reference and has to outlive the window,
 * while the view is a child widget that Qt deletes with it. present() centres the window before
 * showing it; bringForward() leaves it where it is.
 */
#include "app/tour/TourWindow.hpp"

#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/OnScreen.hpp"
#include "app/tour/GettingStartedView.hpp"

namespace zumbrel {

TourWindow::TourWindow(GettingStartedViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(model),
      view_(new GettingStartedView(model, this)) {
    setWindowTitle(QStringLiteral("Getting Started"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(GettingStartedView::width, GettingStartedView::height);
}

bool TourWindow::isShown() const { return isVisible(); }

void TourWindow::bringForward() {
    // Minimised still counts as shown: bring it back where it is.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TourWindow::present() {
    centreOnScreen(this);
    show();
    raise();
    activateWindow();
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer still runs Qt's
// version.
void TourWindow::close() { hide(); }

void TourWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Held down, only the first press acts.
            if (!event->isAutoRepeat()) model_.primary();
            return;
        case Qt::Key_Escape:
            // onClose may be unset; Escape is then swallowed without effect.
            if (model_.onClose) model_.onClose();
            return;
        case Qt::Key_Left: model_.back(); return;
        case Qt::Key_Right: model_.next(); return;
        default: QWidget::keyPressEvent(event);
    }
}

void TourWindow::mousePressEvent(QMouseEvent* event) {
    // The window handle is null until the native window exists. The window system runs the drag
    // from here on.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace zumbrel
