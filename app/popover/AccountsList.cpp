/*
 * Builds the popover's list of accounts: one as a full card, the others as compact rows, with
 * notices above and below. Model changes request a rebuild, which reads the model afresh, updates
 * the views of accounts that stay and replaces only the others. A click on a row reaches the event
 * filter and, one event loop turn later, `select`, which takes pictures of the old list, rebuilds,
 * and lets the overlay fade between the two. Hiding the list throws away its card and rows, so
 * that the next appearance begins with new ones.
 */
#include "app/popover/AccountsList.hpp"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/model/AccountCard.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "app/model/Updater.hpp"
#include "app/popover/CompactRow.hpp"
#include "app/popover/ExpandedCard.hpp"
#include "app/popover/KeyBillingCallout.hpp"
#include "app/popover/PopoverCallouts.hpp"

namespace zumbrel {
namespace {

// How far apart the rows' bars reveal themselves, row by row below the card.
constexpr double revealStep = 0.03;

// The change of card: a moving picture over half a second, or a 0.2-second cross-fade.
motion::Curve morphCurve(bool reduced) {
    if (reduced) return motion::easeInOut();
    return {QEasingCurve(QEasingCurve::OutCubic), 500};
}

QRectF between(const QRectF& from, const QRectF& to, double progress) {
    const auto mix = [progress](qreal a, qreal b) { return a + (b - a) * progress; };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

}  // namespace

// What the list looked like before a change of card, laid over the new list and fading out, with
// the clicked row's picture travelling to the card's place.
class AccountsList::Overlay final : public QWidget {
public:
    // The overlay lies above the new list while it fades, so mouse events must pass through it to
    // the card and rows beneath.
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    // `from` and `to` are in the list's coordinates. They hold for the overlay too, because it
    // lies at the list's origin and takes its size here.
    void start(QPixmap before, QPixmap row, QRectF from, QRectF to) {
        before_ = std::move(before);
        row_ = std::move(row);
        from_ = from;
        to_ = to;
        progress_ = 0;
        resize(parentWidget()->size());
        raise();
        show();
    }

    // Reaching 1 hides the overlay and lets go of both pictures. The list's hideEvent passes 1
    // directly to end a change of card that was cut short.
    void setProgress(double progress) {
        progress_ = progress;
        if (progress >= 1) {
            hide();
            before_ = row_ = QPixmap();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The opacity stays set for the row's picture as well, so both fade together: at progress
        // 0.25 each is drawn at 0.75. The clamp keeps the opacity valid if a progress falls
        // outside 0 to 1.
        const double left = std::clamp(1 - progress_, 0.0, 1.0);
        painter.setOpacity(left);
        painter.drawPixmap(QPointF(0, 0), before_);
        // With reduced motion `select` passes no row picture, which leaves just the cross-fade of
        // the old list.
        if (row_.isNull()) return;
        painter.drawPixmap(between(from_, to_, progress_), row_, QRectF(QPointF(0, 0), row_.deviceIndependentSize()));
    }

private:
    QPixmap before_;
    QPixmap row_;
    QRectF from_;
    QRectF to_;
    double progress_ = 1;
};

AccountsList::AccountsList(AppModel& model, UsageNoticeMaker makeUsageNotice, std::optional<ProfileID> previewHover,
                           QWidget* parent)
    : QWidget(parent), model_(model), makeUsageNotice_(std::move(makeUsageNotice)),
      previewHover_(std::move(previewHover)), column_(new QVBoxLayout(this)),
      fileNotices_(new QWidget), rowStack_(new QWidget), rowColumn_(new QVBoxLayout(rowStack_)),
      notices_(new QWidget), overlay_(new Overlay(this)), rebuildLater_(this, [this] { rebuild(); }),
      morph_([this](const QVariant& value) { overlay_->setProgress(value.toDouble()); }) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    tightColumn(fileNotices_, 6);
    rowColumn_->setContentsMargins(0, 2, 0, 2);
    rowColumn_->setSpacing(2);
    tightColumn(notices_, 6);
    // The card goes between the files' notices and the rows.
    for (QWidget* part : {fileNotices_, rowStack_, notices_}) {
        // The three holders are made without a parent; adding them to the column makes them
        // children of this list, which then owns them.
        column_->addWidget(part);
        // Hidden explicitly, so that showing the list doesn't show an empty holder; updateNotices
        // and rebuild decide when each appears.
        part->hide();
    }
    for (const auto signal : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::refreshingChanged,
                              &AppModel::nowChanged, &AppModel::defaultLoginsChanged, &AppModel::homePrivacyChanged,
                              &AppModel::loadErrorChanged, &AppModel::snapshotsErrorChanged})
        connect(&model_, signal, this, [this] { rebuildLater_.request(); });
    connect(&model_.updater(), &Updater::availableChanged, this, [this] { rebuildLater_.request(); });
    connect(&model_, &AppModel::usageChanged, this, [this] { rebuildLater_.request(); });
    rebuild();
}

// Rebuilds before it returns, which `select` relies on to measure the new card. `selectedChanged`
// goes out earlier, so a slot called directly by it still finds the old card in place.
void AccountsList::setSelected(std::optional<ProfileID> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    emit selectedChanged();
    rebuild();
}

void AccountsList::select(const ProfileID& id) {
    // Compared with the card rather than `selected_`: with nothing selected, the model can still
    // choose an account for the card, and choosing that one again changes nothing.
    if (card_ != nullptr && card_->inputs().profile.id == id) return;
    const auto row = rowsById_.find(id);
    const bool animate = isVisible() && card_ != nullptr && row != rowsById_.end();
    QPixmap before;
    QPixmap picture;
    QRectF from;
    if (animate) {
        // The pictures and the row's place must be taken before setSelected: its rebuild drops the
        // clicked row, after which the `row` iterator may no longer be used.
        before = grab();
        picture = row->second->grab();
        from = QRectF(row->second->mapTo(this, QPoint(0, 0)), QSizeF(row->second->size()));
    }
    setSelected(id);
    if (!animate || card_ == nullptr) return;
    // Lays the column out now. The new card would otherwise get its place on a later layout pass,
    // and the picture would travel to the wrong rectangle.
    column_->activate();
    const bool reduced = environment::panelMotion(this).reduced;
    const QRectF to(card_->mapTo(this, QPoint(0, 0)), QSizeF(card_->size()));
    overlay_->start(before, reduced ? QPixmap() : picture, from, to);
    morph_.start(0.0, 1.0, morphCurve(reduced));
}

// The old views go on the next turn of the event loop: an update may come from one of their own
// buttons.
void AccountsList::clear() {
    dropCard();
    while (!rowsById_.empty()) dropRow(rowsById_.begin()->first);
    // dropRow leaves `rows_` alone, so the pointers to the dropped rows have to be cleared here.
    rows_.clear();
    rowStack_->hide();
}

void AccountsList::dropCard() {
    if (card_ == nullptr) return;
    column_->removeWidget(card_);
    dropLater(card_);
    card_ = nullptr;
}

void AccountsList::dropRow(const ProfileID& id) {
    const auto found = rowsById_.find(id);
    if (found == rowsById_.end()) return;
    CompactRow* row = found->second;
    rowColumn_->removeWidget(row);
    // Dropped from the lookup at once, though the widget lives a little longer: a mouse release
    // that still reaches it finds no account and selects nothing.
    rowIds_.erase(row);
    // `id` may refer to the key inside this very entry, as it does when called from `clear`, so it
    // must not be read after the erase.
    rowsById_.erase(found);
    dropLater(row);
}

// What the card's controls do, for whichever account is on the card when they are used.
CardActions AccountsList::cardActions() {
    CardActions actions;
    actions.onLaunch = [this](const std::optional<std::string>& folder) {
        if (card_ != nullptr) model_.launching().launch(card_->inputs().profile, folder);
    };
    actions.onCopy = [this](const std::optional<std::string>& folder) {
        if (card_ != nullptr) model_.launching().copyLaunchCommand(card_->inputs().profile, folder);
    };
    actions.onLaunchInFolder = [this] {
        if (card_ != nullptr) model_.launching().launchInFolder(card_->inputs().profile);
    };
    actions.onReport = [this](const std::string& text) { model_.report().show(text); };
    actions.onPin = [this] {
        if (card_ != nullptr) model_.pin(card_->inputs().profile);
    };
    // Unpinning keeps the account on the card rather than falling back to the best one.
    actions.onUnpin = [this] {
        if (card_ == nullptr) return;
        setSelected(card_->inputs().profile.id);
        model_.unpin();
    };
    return actions;
}

void AccountsList::updateNotices(bool shown) {
    // Just hides the holders. Their widgets and `said_` stay, so the same notices can come back
    // without being made again.
    if (!shown) {
        fileNotices_->hide();
        notices_->hide();
        return;
    }
    // All that the notices depend on, gathered into one value. Rebuilds also come when merely the
    // model's time moves on, and comparing with `said_` keeps the existing widgets, and a button
    // being pressed among them, unless something they say has changed.
    Notices now{.loadError = model_.loadError(),
                .snapshotsError = model_.snapshotsError(),
                .defaultLogins = model_.untrackedDefaultLogins(),
                .keyBilling = model_.keyBilling(),
                .usageNotice = makeUsageNotice_ && model_.usageNoticeDue(),
                .homePrivacy = model_.homePrivacy(),
                .update = model_.updater().callout()};
    if (now != said_) {
        said_ = now;
        clearLater(*fileNotices_->layout());
        clearLater(*notices_->layout());
        // A file that can't be read comes first: what is shown below may be out of date because of it.
        QLayout* files = fileNotices_->layout();
        if (now.loadError)
            files->addWidget(new UnreadableFileCallout(UnreadableFileCallout::File::config, *now.loadError));
        if (now.snapshotsError)
            files->addWidget(new UnreadableFileCallout(UnreadableFileCallout::File::snapshots, *now.snapshotsError));

        QLayout* notices = notices_->layout();
        const bool unreadable = now.loadError.has_value();
        // Adding an account writes the configuration, which the store refuses while it can't be read.
        if (!unreadable)
            for (const auto& login : now.defaultLogins)
                notices->addWidget(new DefaultLoginHint(model_, login.provider, login.account));
        for (const KeyBilling& item : now.keyBilling)
            notices->addWidget(new KeyBillingCallout(item, model_.realUser().home,
                                                     [model = &model_](const std::string& path) {
                                                         model->revealInFinder(path);
                                                     }));
        // True only when a maker was given, so the maker can be called here without another check.
        if (now.usageNotice) notices->addWidget(makeUsageNotice_(model_));
        if (now.homePrivacy) notices->addWidget(new HomePrivacyCallout(model_, *now.homePrivacy));
        if (!unreadable) notices->addWidget(new AddAccountButton(model_));
        if (now.update) notices->addWidget(new UpdateCallout(model_.updater(), *now.update));
    }
    // An empty holder is hidden rather than left in place, since the column would still put its
    // spacing of 6 beside a visible one.
    fileNotices_->setVisible(fileNotices_->layout()->count() > 0);
    notices_->setVisible(notices_->layout()->count() > 0);
}

// Brings the views in line with the model: notices first, then the card, then the rows. It may run
// at any time and repeatedly; views are matched to accounts by id, so an unchanged account keeps
// its widget.
void AccountsList::rebuild() {
    // This run reads the current state, so a rebuild still waiting would only repeat it.
    rebuildLater_.cancel();
    const std::optional<Profile> cardProfile = model_.cardProfile(selected_);
    if (!cardProfile) {
        clear();
        updateNotices(false);
        updateGeometry();
        return;
    }
    const Scorer::Ranking ranking = model_.ranking();
    const ZumbrelConfig& config = model_.config();
    const auto& snapshots = model_.snapshots();
    const auto snapshotOf = [&](const ProfileID& id) -> std::optional<UsageSnapshot> {
        const auto found = snapshots.find(id);
        return found == snapshots.end() ? std::nullopt : std::optional(found->second);
    };
    // An account shown before in this appearance has revealed its bars: a new view of it shows
    // them at once.
    const auto keepRevealed = [this](QWidget* view, const ProfileID& id) {
        if (std::find(shown_.begin(), shown_.end(), id) != shown_.end()) {
            PanelMotion motion = environment::panelMotion(this);
            motion.revealBars = false;
            environment::setPanelMotion(view, motion);
        } else if (isVisible()) {
            // Recorded only while visible. Accounts built into a hidden list have not been seen
            // yet; showEvent records them when the list appears.
            shown_.push_back(id);
        }
    };

    AccountCard::Inputs inputs;
    inputs.profile = *cardProfile;
    inputs.snapshot = snapshotOf(cardProfile->id);
    inputs.status = model_.status(cardProfile->id);
    for (const auto& scored : ranking.ranked)
        if (scored.profileID == cardProfile->id) {
            inputs.scored = scored;
            break;
        }
    for (const auto& exclusion : ranking.excluded)
        if (exclusion.profileID == cardProfile->id) {
            inputs.exclusion = exclusion.reason;
            break;
        }
    if (const auto best = ranking.best()) inputs.autoPick = best->profileID;
    const std::optional<Profile> pinned = config.pinned();
    inputs.isPinned = pinned && pinned->id == cardProfile->id;
    inputs.isRefreshing = model_.refreshing().count(cardProfile->id) != 0;
    inputs.drift = model_.drift(*cardProfile);
    inputs.now = model_.now();
    auto launchable = ProjectsViewModel::launchProjects(*cardProfile, config);
    inputs.projects = std::move(launchable.allowed);
    inputs.disallowedProjects = std::move(launchable.disallowed);

    updateNotices(true);

    if (card_ != nullptr && card_->inputs().profile.id == cardProfile->id) {
        // The same account keeps its card widget, so a refresh doesn't replace the controls under
        // the pointer.
        card_->setInputs(std::move(inputs));
    } else {
        dropCard();
        card_ = new ExpandedCard(std::move(inputs), cardActions());
        keepRevealed(card_, cardProfile->id);
        column_->insertWidget(column_->indexOf(rowStack_), card_);
    }

    const double nearLimit = 1 - config.settings.notifications.nearLimitThreshold;
    std::vector<CompactRow*> ordered;
    for (const Profile& other : model_.orderedProfiles()) {
        // The card's account gets no row. If it had one, that row is now missing from `ordered`
        // and is dropped below, which is how a clicked row gives way to the card.
        if (other.id == cardProfile->id) continue;
        AccountRow row{.profile = other,
                       .snapshot = snapshotOf(other.id),
                       .status = model_.status(other.id),
                       .isRefreshing = model_.refreshing().count(other.id) != 0,
                       .drift = model_.drift(other),
                       .nearLimit = nearLimit};
        CompactRow* view = nullptr;
        if (const auto found = rowsById_.find(other.id); found != rowsById_.end()) {
            view = found->second;
            view->setRow(std::move(row), previewHover_ == other.id);
        } else {
            // The log-in action holds the id and looks the row up when used. It thus takes the
            // profile last given to setRow, not the one from construction, and does nothing if the
            // row has gone.
            view = new CompactRow(row.profile, row.snapshot, row.status, row.isRefreshing, row.drift, nearLimit,
                                  model_.now(), previewHover_ == other.id, [this, id = other.id] {
                                      if (const auto shown = rowsById_.find(id); shown != rowsById_.end())
                                          model_.launching().logIn(shown->second->row().profile);
                                  });
            keepRevealed(view, other.id);
            // Clicks on the row come to this list's eventFilter, which finds the account through
            // `rowIds_`; both are needed for a row to be selectable.
            view->installEventFilter(this);
            view->setCursor(Qt::PointingHandCursor);
            rowsById_.emplace(other.id, view);
            rowIds_.emplace(view, other.id);
        }
        // `ordered` holds the rows placed so far: the first row gets 0.03, the second 0.06, the
        // third 0.09. A kept row that moved gets the delay of its new place.
        const double delay = static_cast<double>(ordered.size() + 1) * revealStep;
        if (environment::revealDelay(view) != delay) environment::setRevealDelay(view, delay);
        ordered.push_back(view);
    }
    // Ids are copied out first because dropRow erases from `rowsById_`, which would invalidate the
    // iterator of a loop over it.
    std::vector<ProfileID> gone;
    for (const auto& [id, view] : rowsById_)
        if (std::find(ordered.begin(), ordered.end(), view) == ordered.end()) gone.push_back(id);
    for (const ProfileID& id : gone) dropRow(id);
    // Compares pointers in order. Dropped rows may still be in `rows_` at this point, but they are
    // never in `ordered`, so the two differ and `rows_` is replaced before anyone follows an old
    // pointer.
    if (ordered != rows_) {
        // In the new order; a view taken out of the column and put back stays shown.
        for (CompactRow* view : ordered) rowColumn_->removeWidget(view);
        for (CompactRow* view : ordered) rowColumn_->addWidget(view);
        rows_ = std::move(ordered);
    }
    rowStack_->setVisible(!rows_.empty());
    // A card made in this run is a newer child and would be stacked above the overlay, hiding the
    // fade.
    overlay_->raise();
    updateGeometry();
}

// Acts on a left release within the row. A widget that took the press also gets the release after
// the pointer has left it, so the position check lets a user drag off the row to call the click
// off.
bool AccountsList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto found = rowIds_.find(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (found != rowIds_.end() && mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            // Copied, because the map entry may be gone by the time the timer runs.
            const ProfileID id = found->second;
            // After the event: selecting rebuilds the list, this row with it.
            QTimer::singleShot(0, this, [this, id] { select(id); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AccountsList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts from the views already built, which were left free to reveal their bars. A later view
    // of one of these accounts, such as a row that becomes the card, then shows its bars at once.
    shown_.clear();
    if (card_ != nullptr) shown_.push_back(card_->inputs().profile.id);
    for (const CompactRow* row : rows_) shown_.push_back(row->row().profile.id);
}

void AccountsList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    morph_.stop();
    overlay_->setProgress(1);
    // The next appearance starts afresh: views made without the motion held for them, so that
    // newer data reveals itself again.
    shown_.clear();
    clear();
    // Builds the list again after the clearing, so that it has content when next shown.
    // `selected_` is untouched, and the same choice therefore applies.
    rebuildLater_.request();
}

void AccountsList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so its size has to follow the list's by hand, also in the
    // middle of a fade.
    overlay_->resize(size());
}

}  // namespace zumbrel
