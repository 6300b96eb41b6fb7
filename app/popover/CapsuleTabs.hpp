#pragma once

#include <QtWidgets/QWidget>

#include <array>

#include "app/kit/Motion.hpp"

class QAbstractButton;

namespace zumbrel {

// The popover's two tabs as a pair of capsule buttons on a capsule ground, the chosen one on a
// raised pill that slides to the other when the choice changes.
class CapsuleTabs final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { accounts, projects };

    explicit CapsuleTabs(Tab selection = Tab::accounts, QWidget* parent = nullptr);

    Tab selection() const { return selection_; }
    // Chooses a tab; the pill slides there (fades, under reduced motion) while the widget is shown.
    void setSelection(Tab tab);

    // Where the pill is drawn now, in the widget's coordinates.
    QRectF pillRect() const { return pill_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user chose a tab (not sent for `setSelection`).
    void selected(Tab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF pillTarget() const;
    void restyle();

    Tab selection_;
    std::array<QAbstractButton*, 2> buttons_{};
    QRectF pill_;
    motion::ClockedAnimation slide_;
};

}  // namespace zumbrel
