#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtWidgets/QWidget>

// Still drawings that look like live controls, for pictures of panes and sheets: where the
// environment's `renderingForScreenshot` is true, a view wrapped with `screenshotStandIn` shows its
// drawing instead; elsewhere the live view alone is there, untouched.
namespace zumbrel {

// Shows `view`, or `standIn` in its place while rendered for a screenshot; the other one is hidden
// and takes no room. Takes both.
class ScreenshotStandIn final : public QWidget {
public:
    ScreenshotStandIn(QWidget* view, QWidget* standIn, QWidget* parent = nullptr);

    QWidget* view() const { return view_; }
    QWidget* standIn() const { return standIn_; }

protected:
    bool event(QEvent* event) override;

private:
    void choose();

    QWidget* view_;
    QWidget* standIn_;
};

// `view` wrapped so that a picture shows `standIn` in its place.
ScreenshotStandIn* screenshotStandIn(QWidget* view, QWidget* standIn);

// A small switch, 32 × 18 points, on or off; half opacity when disabled.
class SwitchStandIn final : public QWidget {
public:
    explicit SwitchStandIn(bool isOn, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isOn_;
};

// A segmented picker, 24 points high, its segments sharing the width equally, the one at
// `selected` on a violet capsule; none is when `selected` is not an index of `labels`.
class SegmentedStandIn final : public QWidget {
public:
    SegmentedStandIn(QStringList labels, int selected, QWidget* parent = nullptr);

    // Dims the segments whose entry is false, as a disabled segment of the live picker.
    void setEnabledSegments(QVector<bool> enabled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList labels_;
    int selected_;
    QVector<bool> enabled_;
};

// A text field showing `text`, or `placeholder` in grey when the text is empty; as wide as it is
// given and at least 24 points high.
class TextFieldStandIn final : public QWidget {
public:
    TextFieldStandIn(QString text, QString placeholder, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString placeholder_;
};

}  // namespace zumbrel
