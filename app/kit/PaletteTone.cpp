#include "app/kit/PaletteTone.hpp"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <utility>

#include "app/kit/Environment.hpp"

namespace zumbrel {
namespace {

// Watches its view (its parent) and puts the tone into the view's palette.
class ToneKeeper final : public QObject {
public:
    ToneKeeper(QWidget* view, QPalette::ColorRole role, std::function<QColor(ColorScheme)> tone)
        : QObject(view), view_(view), role_(role), tone_(std::move(tone)) {
        view_->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && environment::schemeMayHaveChanged(event)) apply();
        return false;
    }

private:
    void apply() {
        const QColor colour = tone_(environment::colorScheme(view_));
        QPalette palette = view_->palette();
        // Setting the palette sends a palette change: the same colours end the round.
        if (palette.color(QPalette::Active, role_) == colour && palette.color(QPalette::Inactive, role_) == colour)
            return;
        palette.setColor(QPalette::Active, role_, colour);
        palette.setColor(QPalette::Inactive, role_, colour);
        view_->setPalette(palette);
    }

    QWidget* view_;
    QPalette::ColorRole role_;
    std::function<QColor(ColorScheme)> tone_;
};

}  // namespace

void followTone(QWidget* view, QPalette::ColorRole role, std::function<QColor(ColorScheme)> tone) {
    if (view != nullptr) new ToneKeeper(view, role, std::move(tone));
}

}  // namespace zumbrel
