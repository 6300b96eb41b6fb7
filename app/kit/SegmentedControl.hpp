#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

class QAbstractButton;

namespace zumbrel {

// Draws a segmented picker over `frame` (24 points high): a faint capsule, its segments sharing the
// width, the one at `selected` on a violet capsule (none when `selected` is not an index), a
// segment whose `enabled` entry is false dimmed.
void paintSegments(QPainter& painter, const QRectF& frame, const QStringList& labels, int selected, ColorScheme scheme,
                   const QVector<bool>& enabled = {});
// The natural size of such a picker: every segment as wide as the widest label with its padding.
QSize segmentsSizeHint(const QStringList& labels);

// A segmented picker of a few labelled choices, tinted violet. Like the kit's switch it never
// moves by itself: a click on a segment, or the left and right arrows, hand the chosen index to
// `onChoose`, and the owner shows what holds with `setSelected`. A disabled segment is dimmed and
// can't be chosen. For assistive technology the segments are a group of radio buttons.
class SegmentedControl final : public QWidget {
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    void onChoose(std::function<void(int index)> chosen) { chosen_ = std::move(chosen); }
    // The segment shown chosen; -1 for none.
    void setSelected(int index);
    int selected() const { return selected_; }
    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;
    // The segment's radio button, as assistive technology and tests reach it.
    QAbstractButton* segment(int index) const { return segments_.at(index); }
    int count() const { return static_cast<int>(segments_.size()); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The nearest enabled segment from the selected one, `step` at a time; -1 when there is none.
    int neighbour(int step) const;
    void choose(int index);
    void placeSegments();

    QStringList labels_;
    QVector<QAbstractButton*> segments_;
    int selected_ = -1;
    std::function<void(int)> chosen_;
};

}  // namespace zumbrel
