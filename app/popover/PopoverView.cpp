#include "app/popover/PopoverView.hpp"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "app/model/Updater.hpp"
#include "app/popover/AccountsList.hpp"
#include "app/popover/EmptyStateView.hpp"
#include "app/popover/PopoverFooter.hpp"
#include "app/popover/ProjectsTab.hpp"

namespace zumbrel {
namespace {

constexpr int padding = 8;
constexpr int spacing = 6;

// A band that scrolls its content vertically, on the panel's own ground. Its scroll bar is shown
// by `refit`, while there is more to see than fits.
QScrollArea* scrollingBand(QWidget* parent) {
    auto* band = new QScrollArea(parent);
    band->setFrameShape(QFrame::NoFrame);
    band->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    band->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    band->setWidgetResizable(true);
    band->setAutoFillBackground(false);
    band->viewport()->setAutoFillBackground(false);
    band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return band;
}

}  // namespace

PopoverView::PopoverView(AppModel& model, bool refreshOnAppear, UsageNoticeMaker makeUsageNotice, QWidget* parent)
    : QWidget(parent), model_(model), makeUsageNotice_(std::move(makeUsageNotice)), refreshOnAppear_(refreshOnAppear),
      tabs_(new CapsuleTabs(Tab::accounts, this)), accountsBand_(scrollingBand(this)),
      projectsBand_(scrollingBand(this)), projects_(new ProjectsTab(model)), footer_(new PopoverFooter(model, this)) {
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addSpacing(4);
    column->addWidget(tabs_, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    column->addWidget(accountsBand_);
    column->addWidget(projectsBand_);
    column->addWidget(footer_);
    connect(footer_, &PopoverFooter::settingsRequested, this, [this] { model_.requests().openSettingsWindow(); });

    projectsBand_->setWidget(projects_);
    projects_->setAutoFillBackground(false);
    projectsBand_->hide();
    projects_->installEventFilter(this);
    chooseAccountsContent();

    connect(tabs_, &CapsuleTabs::selected, this, &PopoverView::setTab);
    connect(&model_, &AppModel::configChanged, this, &PopoverView::chooseAccountsContent);
    connect(&model_, &AppModel::snapshotsChanged, this, &PopoverView::updateMotion);
    connect(&model_, &AppModel::seenThroughChanged, this, &PopoverView::updateMotion);
    updateMotion();
    refit();
}

void PopoverView::setReducedMotion(bool reduced) {
    reducedMotion_ = reduced;
    updateMotion();
}

QScrollArea* PopoverView::band() const { return tab() == Tab::projects ? projectsBand_ : accountsBand_; }

void PopoverView::setTab(Tab tab) {
    tabs_->setSelection(tab);
    accountsBand_->setVisible(tab == Tab::accounts);
    projectsBand_->setVisible(tab == Tab::projects);
    refit();
}

int PopoverView::bandHeight(Tab tab, int contentHeight) {
    return std::min(560, std::max(tab == Tab::projects ? 60 : 120, contentHeight));
}

void PopoverView::chooseAccountsContent() {
    const bool anyVisible = !model_.visibleProfiles().empty();
    if (anyVisible && accountsList_ == nullptr) {
        accountsList_ = new AccountsList(model_, makeUsageNotice_);
        accountsList_->installEventFilter(this);
    } else if (!anyVisible && emptyState_ == nullptr) {
        emptyState_ = new EmptyStateView(model_, makeUsageNotice_);
        emptyState_->installEventFilter(this);
    }
    QWidget* wanted = anyVisible ? static_cast<QWidget*>(accountsList_) : emptyState_;
    if (accountsBand_->widget() == wanted) return;
    // The one taken out stays the panel's, hidden, for when it is wanted again.
    if (QWidget* taken = accountsBand_->takeWidget()) {
        taken->setParent(this);
        taken->hide();
    }
    accountsBand_->setWidget(wanted);
    // The band shows the panel's ground through its content (a scroll area fills it otherwise).
    wanted->setAutoFillBackground(false);
    accounts_ = wanted;
    refit();
}

// Bars reveal their data only while there is data newer than what the user has seen; every
// animated view follows the desktop's reduced-motion setting.
void PopoverView::updateMotion() {
    environment::setPanelMotion(
        this, {.revealBars = model_.hasUnseenData(), .reduced = reducedMotion_, .still = false});
}

bool PopoverView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && (watched == accounts_ || watched == projects_))
        QTimer::singleShot(0, this, &PopoverView::refit);
    return QWidget::eventFilter(watched, event);
}

// The content's own height, the band's from it, and the panel's from that (the window follows).
void PopoverView::refit() {
    const int bandWidth = panelWidth - 2 * padding;
    const auto measured = [bandWidth](const QWidget* content) {
        if (content == nullptr) return 0;
        return content->hasHeightForWidth() ? content->heightForWidth(bandWidth) : content->sizeHint().height();
    };
    if (accounts_ != nullptr) listHeight_ = measured(accounts_);
    projectsHeight_ = measured(projects_);
    // A list cut at the bottom shows its scroll bar, so it is seen to go on. Whether it is cut is
    // decided at the band's full width: content that fits there never shows a bar (a scroll area
    // left to decide keeps a bar that narrows wrapping content enough to need it).
    const auto fit = [](QScrollArea* band, Tab tab, int contentHeight) {
        const int height = bandHeight(tab, contentHeight);
        band->setFixedHeight(height);
        band->setVerticalScrollBarPolicy(contentHeight > height ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    };
    fit(accountsBand_, Tab::accounts, listHeight_);
    fit(projectsBand_, Tab::projects, projectsHeight_);
    updateGeometry();
    adjustSize();
}

void PopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The panel opens at the top of its content, where the card and its Launch are, however far
    // it was scrolled when it last closed.
    for (QScrollArea* band : {accountsBand_, projectsBand_}) band->verticalScrollBar()->setValue(0);
    appeared();
}

void PopoverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Steps of the appearance not yet run are dropped; a refresh already asked for goes on.
    ++appearance_;
}

void PopoverView::appeared() {
    // The views below have appeared by now, with the motion of before: what was not seen has
    // revealed itself once. From here on it counts as seen.
    model_.setSeenThrough(derived::latestFetch(model_.snapshots()));

    if (!refreshOnAppear_) return;
    const unsigned appearance = ++appearance_;
    QTimer::singleShot(0, this, [this, appearance] {
        if (appearance != appearance_) return;
        model_.recheckHomePrivacy();
        model_.commandLine().refreshCLICommandIfStale();
        model_.updater().probe(model_.clock()());
        model_.scheduler().run(PollService::Policy::ifOlderThan(60));
    });
}

void PopoverView::paintEvent(QPaintEvent*) {
    // Always opaque: without a compositor a translucent frameless window shows black.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::popoverGround(environment::colorScheme(this)));
}

}  // namespace zumbrel
