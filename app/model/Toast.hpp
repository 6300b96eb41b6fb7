#pragma once

#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <string>

namespace zumbrel {

class SchedulerTimer;

// The footer's confirmation line of the last launch or copy, and its failure detail: both go 2.5
// seconds after the last one was shown. Lives on the GUI thread.
class Toast final : public QObject {
    Q_OBJECT

public:
    // `timer` takes the line away; none: a live one.
    explicit Toast(std::unique_ptr<SchedulerTimer> timer = nullptr, QObject* parent = nullptr);
    ~Toast() override;

    // Observed.
    const std::optional<std::string>& text() const { return text_; }
    const std::optional<std::string>& failure() const { return failure_; }

    // Shows `text` (and `failure`) until 2.5 seconds after the last show.
    void show(std::string text, std::optional<std::string> failure = std::nullopt);

signals:
    void textChanged();
    void failureChanged();

private:
    std::optional<std::string> text_;
    std::optional<std::string> failure_;
    std::unique_ptr<SchedulerTimer> timer_;
};

}  // namespace zumbrel
