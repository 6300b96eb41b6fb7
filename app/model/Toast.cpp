#include "app/model/Toast.hpp"

#include <chrono>
#include <utility>

#include "app/model/Observed.hpp"
#include "app/model/SchedulerTimer.hpp"

namespace zumbrel {

namespace {

using namespace std::chrono_literals;

constexpr Duration toastDuration = 2500ms;

}  // namespace

Toast::Toast(std::unique_ptr<SchedulerTimer> timer, QObject* parent)
    : QObject(parent), timer_(timer ? std::move(timer) : SchedulerTimer::live()) {}

Toast::~Toast() = default;

void Toast::show(std::string text, std::optional<std::string> failure) {
    assignObserved(text_, std::move(text), [this] { emit textChanged(); });
    assignObserved(failure_, std::move(failure), [this] { emit failureChanged(); });
    // A newer toast restarts the wait, so an older one never takes it away early.
    timer_->start(toastDuration, [this] {
        assignObserved(text_, std::nullopt, [this] { emit textChanged(); });
        assignObserved(failure_, std::nullopt, [this] { emit failureChanged(); });
    });
}

}  // namespace zumbrel
