#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// The boxed first-run command with a copy button. The command shown is fixed and coloured by
// part; what the button copies is the caller's (the model's command, which may name the helper by
// its full path and a home folder).
class CommandBlock final : public QWidget {
    Q_OBJECT

public:
    // One coloured part of the command.
    struct Run {
        QString text;
        QColor colour;
        bool semibold = false;
    };

    explicit CommandBlock(std::function<void()> onCopy, QWidget* parent = nullptr);

    // "$ zumbrel profile add claude --name Work", part by part, in `scheme`'s colours.
    static std::vector<Run> highlighted(ColorScheme scheme);

    // The command as drawn at the present width, and the share of its size it is drawn at: it
    // shrinks to 0.8 before it is cut.
    QString shownText() const;
    qreal shownScale() const;
    QWidget* commandView() const { return command_; }
    QAbstractButton* copyButton() const { return copy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* command_;
    QAbstractButton* copy_;
};

}  // namespace zumbrel
