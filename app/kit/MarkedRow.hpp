#pragma once

#include <QtCore/QString>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace zumbrel {

// A row of a settings group led by a small mark: the mark, then a title over a detail that wraps,
// taking the free width, then the caller's trailing view; 12 points apart, inset 14 points left
// and right and 12 top and bottom, all centred vertically. The texts are shown literally.
class MarkedRow final : public QWidget {
public:
    MarkedRow(QWidget* mark, const QString& title, const QString& detail, QWidget* trailing,
              QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }

private:
    QLabel* title_;
    QLabel* detail_;
};

}  // namespace zumbrel
