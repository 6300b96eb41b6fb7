#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>

#include <functional>

namespace zumbrel {

// The Quit keys in every window of the app: the panel, the settings window, the tour, every
// sheet and dialog, modal ones too. A press of them anywhere quits as the status menu's Quit does
// (a sheet at work still ends its work first). A window's own shortcut for the same keys (the
// settings window's) takes the press before this does.
class QuitKeys final : public QObject {
    Q_OBJECT

public:
    // The platform's Quit sequence, or Ctrl+Q where it has none.
    static QKeySequence sequence();

    // Watches the application's key presses for as long as it lives; `quit` runs for each press
    // of the keys.
    explicit QuitKeys(
        std::function<void()> quit = [] { QCoreApplication::quit(); }, QObject* parent = nullptr);
    ~QuitKeys() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> quit_;
    QKeySequence keys_;
};

}  // namespace zumbrel
