#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/popover/CapsuleTabs.hpp"
#include "app/popover/UsageNoticeMaker.hpp"

class QScrollArea;

namespace zumbrel {

class AccountsList;
class AppModel;
class PopoverFooter;

// The panel that opens from the tray icon: the two tabs, a content band that scrolls and whose
// height follows its content within fixed bounds, and the footer. The band shows a scroll bar
// while its content is taller than it, and each appearance starts at the top of the content. The band holds the accounts
// list, or, with no visible account, the empty state, or the projects tab.
//
// Each time it appears it marks the newest usage data as seen (the bars of data not seen yet
// have just revealed themselves) and, with `refreshOnAppear`, re-checks the home folder's privacy,
// refreshes a stale command-line state and asks for a refresh of data older than a minute. It
// sets the motion policy its views follow.
class PopoverView final : public QWidget {
    Q_OBJECT

public:
    using Tab = CapsuleTabs::Tab;

    // The panel's width, padding included.
    static constexpr int panelWidth = 360;

    // `makeUsageNotice` makes the usage-sharing notice the accounts list and the empty state
    // place (none: no notice).
    PopoverView(AppModel& model, bool refreshOnAppear, UsageNoticeMaker makeUsageNotice = {},
                QWidget* parent = nullptr);

    // The desktop's reduced-motion setting, which every animated view inside follows.
    void setReducedMotion(bool reduced);

    Tab tab() const { return tabs_->selection(); }
    void setTab(Tab tab);

    // The content band's height for content `contentHeight` high: at least 60 for the projects
    // tab and 120 for the accounts (or the empty state), at most 560, beyond which it scrolls.
    static int bandHeight(Tab tab, int contentHeight);

    // The band's views, for tests and pictures.
    QScrollArea* band() const;
    QWidget* accountsContent() const { return accounts_; }
    // The accounts list, once an account has been visible.
    AccountsList* accountsList() const { return accountsList_; }
    QWidget* projectsContent() const { return projects_; }
    PopoverFooter* footer() const { return footer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the accounts list or the empty state by whether any account is visible.
    void chooseAccountsContent();
    void updateMotion();
    void refit();
    void appeared();

    AppModel& model_;
    UsageNoticeMaker makeUsageNotice_;
    bool refreshOnAppear_;
    bool reducedMotion_ = false;
    CapsuleTabs* tabs_;
    QScrollArea* accountsBand_;
    QScrollArea* projectsBand_;
    // The accounts band's content: the accounts list or the empty state, each made when first
    // needed and kept.
    QWidget* accounts_ = nullptr;
    AccountsList* accountsList_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* projects_;
    PopoverFooter* footer_;
    // The content heights last measured: the accounts list and the empty state share one.
    int listHeight_ = 0;
    int projectsHeight_ = 0;
    // Counts appearances, so that steps still queued from one the panel has since left are dropped.
    unsigned appearance_ = 0;
};

}  // namespace zumbrel
