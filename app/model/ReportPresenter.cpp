/*
 * Holds at most one report window and its model, and on each request either reuses the pair or
 * replaces it. The model is made first because the window is built around a reference to it, so
 * the pair is taken down window first.
 */
#include "app/model/ReportPresenter.hpp"

#include "app/model/ReportModel.hpp"

namespace zumbrel {

ReportPresenter::ReportPresenter(MakeModel makeModel, MakeWindow makeWindow, std::function<bool()> popoverVisible,
                                 std::function<void()> closePopover, QObject* parent)
    : QObject(parent),
      makeModel_(std::move(makeModel)),
      makeWindow_(std::move(makeWindow)),
      popoverVisible_(std::move(popoverVisible)),
      closePopover_(std::move(closePopover)) {}

ReportPresenter::~ReportPresenter() {
    // The window's view reads the model: the window goes first.
    window_.reset();
}

void ReportPresenter::show(const std::optional<std::string>& attaching) {
    if (popoverVisible_ && closePopover_ && popoverVisible_()) closePopover_();
    if (window_) {
        if (window_->isOnScreen() && model_) {
            if (attaching) model_->attach(*attaching);
            window_->bringForward(false);
            return;
        }
        window_->dismiss();
        window_.reset();
        model_.reset();
    }
    model_ = makeModel_(attaching);
    window_ = makeWindow_(*model_);
    // Without a window the new model stays unshown until the next `show` replaces it.
    if (!window_) return;
    // The model's callback holds the window weakly, so it can't keep it alive past a `reset`.
    model_->onClose = [weak = std::weak_ptr<ReportWindowPort>(window_)] {
        if (auto window = weak.lock()) window->dismiss();
    };
    window_->bringForward(true);
}

}  // namespace zumbrel
