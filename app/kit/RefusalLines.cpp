/*
 * Creates the labels that tell a refusal and keeps weak pointers to them in one list, so the
 * pane's layouts own the labels and may delete them at any time. A finished change reaches `show`,
 * either directly or through `follow`, and each call goes over the whole list: that is how a new
 * outcome clears the line of an earlier one.
 */
#include "app/kit/RefusalLines.hpp"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "app/kit/Layouts.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/Jobs.hpp"

namespace zumbrel {

RefusalLines::RefusalLines(QWidget* pane) : QObject(pane) {}

QLabel* RefusalLines::make(QMargins margins) {
    QLabel* line = plainLabel(QString(), Theme::font(11), Theme::criticalText);
    line->setWordWrap(true);
    line->setContentsMargins(margins);
    // The store's sentence may name a path or a command the user wants to copy.
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->hide();
    // The label has no parent yet. Put it in a layout, for instance with `above`, before a refusal
    // is shown on it: a parentless widget made visible opens as a window of its own.
    lines_.emplace_back(line);
    return line;
}

QWidget* RefusalLines::above(QWidget* view, QLabel* line) {
    auto* holder = new QWidget;
    auto* column = tightColumn(holder, 6);
    column->addWidget(view);
    column->addWidget(line);
    return holder;
}

QFuture<std::optional<std::string>> RefusalLines::follow(QLabel* line,
                                                        const QFuture<std::optional<std::string>>& change) {
    // The pointer is weak because the row may be deleted while the change is under way. It is then
    // null and matches none of the remaining lines, so they are all hidden, and the caller still
    // gets the refusal.
    return onGuiThread(this, change,
                       [this, line = QPointer<QLabel>(line)](const std::optional<std::string>& refusal) {
                           show(line, refusal);
                           return refusal;
                       });
}

void RefusalLines::show(QLabel* line, const std::optional<std::string>& refusal) {
    // Lines whose view has gone (a row of an account that was removed) are forgotten.
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(), [](const QPointer<QLabel>& each) { return !each; }),
                 lines_.end());
    for (const QPointer<QLabel>& each : lines_) {
        const bool showing = refusal && each == line;
        each->setText(showing ? PlainText::text(*refusal) : QString());
        each->setAccessibleName(each->text());
        each->setVisible(showing);
    }
}

QLabel* RefusalLines::shown() const {
    // `isHidden` tells only whether the line itself was hidden, so a refusal is found even while
    // its pane is not on screen, where `isVisible` would be false.
    for (const QPointer<QLabel>& each : lines_)
        if (each && !each->isHidden()) return each;
    return nullptr;
}

}  // namespace zumbrel
