#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <optional>

namespace zumbrel {

// What the popover opens at: the tray icon (empty when the tray doesn't say where it is), the
// pointer, and the screen's available area.
struct PopoverAnchor {
    QRect iconGeometry;
    QPoint cursor;
    QRect available;
};

// Where the popover's top-left corner goes: centred under the tray icon, or above it when it
// doesn't fit below, and always inside the screen's `available` area. Trays that report no icon
// geometry (StatusNotifierItem hosts) get the same placement around the cursor instead.
QPoint popoverPosition(QRect iconGeometry, QSize popover, QRect available, QPoint cursor);
inline QPoint popoverPosition(const PopoverAnchor& anchor, QSize popover) {
    return popoverPosition(anchor.iconGeometry, popover, anchor.available, anchor.cursor);
}

// The panel that opens from the tray icon: a frameless popup that closes on a click outside or
// Escape. Where there is no tray it is an ordinary window instead, so the app stays reachable.
//
// Its content sets its height: when the content asks for another, the panel takes it and, as a
// popup, is placed again from where it opened, so it stays against the tray icon's edge.
class PopoverWindow : public QWidget {
    Q_OBJECT

public:
    // The panel's fixed width, padding included.
    static constexpr int fixedWidth = 360;
    // Its height until its content sizes it.
    static constexpr int initialHeight = 400;

    explicit PopoverWindow(QWidget* parent = nullptr);

    // The panel's content, filling it (the one it had is deleted); the panel takes the content's height.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Opens as a popup placed at `anchor`; once it is a window, as the window.
    void showAsPopup(const PopoverAnchor& anchor);
    // Opens as an ordinary window (framed, with a title), from now on.
    void showAsWindow();
    // Whether it is an ordinary window rather than a popup.
    bool isWindowMode() const { return windowMode_; }

signals:
    // It was hidden, by whatever means: our own hide, a click outside, Escape, the window closed.
    void hidden();
    // It was closed: dismissed as a popup, or its window closed by the user.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool windowMode_ = false;
    QWidget* content_ = nullptr;
    std::optional<PopoverAnchor> anchor_;
};

}  // namespace zumbrel
