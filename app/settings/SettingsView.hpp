#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

#include "app/platform/ColorScheme.hpp"

class QAbstractButton;
class QShortcut;
class QVBoxLayout;

namespace zumbrel {

class AppModel;

// The settings window's content: a sidebar of the nine sections with the Quit button at its foot,
// a thin line, and the pane of the selected section.
//
// Each selection makes the section's pane anew (the old one goes, with its dialogs), from the
// table of panes it was given; a section without one shows an empty page. The section follows
// the app model's four requests for a page: each one that arrives selects its section (the pane
// there serves it), and when the view is first shown those already pending are taken in the
// order add account, project page, command line, usage sheet, so the last of them wins. While a
// dialog of the window is open no request is taken and no pane is rebuilt; once it has closed,
// the requests that arrived meanwhile are taken as they stand then.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // In sidebar order.
    enum class Section { general, profiles, projects, launch, notifications, menuBar, polling, commandLine, about };
    static constexpr std::array<Section, 9> allSections = {
        Section::general,       Section::profiles, Section::projects,    Section::launch, Section::notifications,
        Section::menuBar,       Section::polling,  Section::commandLine, Section::about};

    // The section's name as stored or logged ("menuBar"), its title in the sidebar, its symbol
    // (a compiled-in template mark) and the colour of the tile behind the symbol.
    static QString rawValue(Section section);
    static QString title(Section section);
    static QString symbol(Section section);
    static QColor tile(Section section, ColorScheme scheme);

    // Makes a section's pane for the model; `scrollable` says whether its content scrolls (every
    // section's but General's).
    using PaneFactory = std::function<QWidget*(AppModel& model, bool scrollable)>;
    using Panes = std::map<Section, PaneFactory>;

    // The factory of a pane made as `Pane(model, scrollable)`, or as `Pane(model)` when it takes no
    // such flag.
    template <class Pane>
    static PaneFactory pane() {
        return [](AppModel& model, bool scrollable) -> QWidget* {
            if constexpr (std::is_constructible_v<Pane, AppModel&, bool>)
                return new Pane(model, scrollable);
            else
                return new Pane(model);
        };
    }

    static constexpr int sidebarWidth = 240;

    // `model` must outlive the view.
    SettingsView(AppModel& model, Panes panes, QWidget* parent = nullptr);
    ~SettingsView() override;

    Section section() const { return section_; }
    // Selects `section`, making its pane when the view has been shown; nothing when it is the
    // selected one already.
    void select(Section section);

    // The pane shown (the empty page of a section without a factory); none before the view was
    // first shown.
    QWidget* pane() const { return pane_; }
    QAbstractButton* row(Section section) const;
    QAbstractButton* quitButton() const { return quitButton_; }
    QShortcut* quitShortcut() const { return quitShortcut_; }

    // The hint beside Quit: the Quit keys (QuitKeys) as the platform writes them ("Ctrl+Q").
    static QString quitHint();

    // What Quit and its keys call; the application's quit unless replaced.
    std::function<void()> quit;

signals:
    void sectionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes the selected section's pane in place of the one shown.
    void showPane();
    // The request of watch `index` changed to `request` (its key).
    void requestChanged(std::size_t index, std::optional<QString> request);
    // A window-modal window of this view's window is open.
    bool dialogOpen() const;
    // Watches the open dialogs to take the requests that arrived under them once they close.
    void waitForDialogs();
    void takeDeferredSoon();
    void takeDeferredRequests();

    AppModel& model_;
    Panes panes_;
    Section section_ = Section::general;
    bool shown_ = false;
    std::array<std::optional<QString>, 4> lastRequest_;
    std::array<bool, 4> deferred_{};
    std::map<Section, QAbstractButton*> rows_;
    QAbstractButton* quitButton_ = nullptr;
    QShortcut* quitShortcut_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<QWidget> pane_;
};

}  // namespace zumbrel
