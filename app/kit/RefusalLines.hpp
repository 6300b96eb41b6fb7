#pragma once

#include <QtCore/QFuture>
#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace zumbrel {

// Where a settings pane says which change the store refused, and why: a line beside each control
// (or small group of controls) whose change can be refused, in the critical colour, hidden until
// a change made there is refused. The pane shows one refusal at a time, the latest, beside the
// control the user used; a change that goes through hides it, since the store takes changes again.
// Lives on the GUI thread, a child of its pane.
class RefusalLines final : public QObject {
    Q_OBJECT

public:
    explicit RefusalLines(QWidget* pane);

    // A new line, hidden, for the pane to put beside its controls; under a group it is indented as
    // the group's notes are (`Insets::caption`).
    QLabel* make(QMargins margins = {});
    // `view` with `line` under it, as close as a group's note.
    static QWidget* above(QWidget* view, QLabel* line);
    // Shows how the change made beside `line` ended, once it has: its sentence on `line`, or no
    // line at all when the change was made. `change` is continued here (a future takes one
    // continuation): the future given back ends after that, with the same sentence.
    QFuture<std::optional<std::string>> follow(QLabel* line, const QFuture<std::optional<std::string>>& change);
    // The same at once.
    void show(QLabel* line, const std::optional<std::string>& refusal);
    // The line that shows a refusal now; null when none does.
    QLabel* shown() const;

private:
    std::vector<QPointer<QLabel>> lines_;
};

}  // namespace zumbrel
