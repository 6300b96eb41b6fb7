#include "app/popover/UsageNoticeHook.hpp"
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
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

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
        const double left = std::clamp(1 - progress_, 0.0, 1.0);
        painter.setOpacity(left);
        painter.drawPixmap(QPointF(0, 0), before_);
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

AccountsList::AccountsList(AppModel& model, std::optional<ProfileID> previewHover, QWidget* parent)
    : QWidget(parent), model_(model), previewHover_(std::move(previewHover)), column_(new QVBoxLayout(this)),
      overlay_(new Overlay(this)), rebuildLater_(this, [this] { rebuild(); }),
      morph_([this](const QVariant& value) { overlay_->setProgress(value.toDouble()); }) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    for (const auto signal : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::refreshingChanged,
                              &AppModel::nowChanged, &AppModel::defaultLoginsChanged, &AppModel::homePrivacyChanged,
                              &AppModel::loadErrorChanged, &AppModel::snapshotsErrorChanged})
        connect(&model_, signal, this, [this] { rebuildLater_.request(); });
    connect(&model_.updater(), &Updater::availableChanged, this, [this] { rebuildLater_.request(); });
    connect(&model_, &AppModel::usageChanged, this, [this] { rebuildLater_.request(); });
    rebuild();
}

void AccountsList::setSelected(std::optional<ProfileID> selected) {
    if (selected == selected_) return;
    selected_ = std::move(selected);
    emit selectedChanged();
    rebuild();
}

void AccountsList::select(const ProfileID& id) {
    if (card_ != nullptr && card_->inputs().profile.id == id) return;
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](CompactRow* r) { return r->row().profile.id == id; });
    const bool animate = isVisible() && card_ != nullptr && row != rows_.end();
    QPixmap before;
    QPixmap picture;
    QRectF from;
    if (animate) {
        before = grab();
        picture = (*row)->grab();
        from = QRectF((*row)->mapTo(this, QPoint(0, 0)), QSizeF((*row)->size()));
    }
    setSelected(id);
    if (!animate || card_ == nullptr) return;
    column_->activate();
    const bool reduced = environment::panelMotion(this).reduced;
    const QRectF to(card_->mapTo(this, QPoint(0, 0)), QSizeF(card_->size()));
    overlay_->start(before, reduced ? QPixmap() : picture, from, to);
    morph_.start(0.0, 1.0, morphCurve(reduced));
}

// The old views go on the next turn of the event loop: a rebuild may come from one of their own
// buttons.
void AccountsList::clear() {
    clearLater(*column_);
    card_ = nullptr;
    rows_.clear();
    rowIds_.clear();
}

void AccountsList::rebuild() {
    rebuildLater_.cancel();
    clear();
    const std::optional<Profile> cardProfile = model_.cardProfile(selected_);
    if (!cardProfile) {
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
    // An account shown before in this appearance has revealed its bars: its new view shows them at once.
    const auto keepRevealed = [this](QWidget* view, const ProfileID& id) {
        if (std::find(shown_.begin(), shown_.end(), id) != shown_.end()) {
            PanelMotion motion = environment::panelMotion(this);
            motion.revealBars = false;
            environment::setPanelMotion(view, motion);
        } else if (isVisible()) {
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

    // A file that can't be read comes first: what is shown below may be out of date because of it.
    const std::optional<std::string>& unreadable = model_.loadError();
    if (unreadable)
        column_->addWidget(new UnreadableFileCallout(UnreadableFileCallout::File::config, *unreadable));
    if (const auto& error = model_.snapshotsError())
        column_->addWidget(new UnreadableFileCallout(UnreadableFileCallout::File::snapshots, *error));

    const Profile profile = *cardProfile;
    CardActions actions;
    actions.onLaunch = [model = &model_, profile](const std::optional<std::string>& folder) {
        model->launch(profile, folder);
    };
    actions.onCopy = [model = &model_, profile](const std::optional<std::string>& folder) {
        model->copyLaunchCommand(profile, folder);
    };
    actions.onLaunchInFolder = [model = &model_, profile] { model->launchInFolder(profile); };
    // Unpinning keeps the account on the card rather than falling back to the best one.
    actions.onUnpin = [this, id = profile.id] { setSelected(id); };
    card_ = new ExpandedCard(std::move(inputs), std::move(actions));
    keepRevealed(card_, profile.id);
    column_->addWidget(card_);

    std::vector<Profile> others;
    for (const Profile& candidate : model_.orderedProfiles())
        if (candidate.id != profile.id) others.push_back(candidate);
    if (!others.empty()) {
        auto* stack = new QWidget;
        auto* rows = new QVBoxLayout(stack);
        rows->setContentsMargins(0, 2, 0, 2);
        rows->setSpacing(2);
        const double nearLimit = 1 - config.settings.notifications.nearLimitThreshold;
        for (std::size_t index = 0; index < others.size(); ++index) {
            const Profile& other = others[index];
            auto* row = new CompactRow(other, snapshotOf(other.id), model_.status(other.id),
                                       model_.refreshing().count(other.id) != 0, model_.drift(other), nearLimit,
                                       model_.now(), previewHover_ == other.id,
                                       [model = &model_, other] { model->logIn(other); });
            environment::setRevealDelay(row, static_cast<double>(index + 1) * revealStep);
            keepRevealed(row, other.id);
            row->installEventFilter(this);
            row->setCursor(Qt::PointingHandCursor);
            rowIds_.emplace(row, other.id);
            rows_.push_back(row);
            rows->addWidget(row);
        }
        column_->addWidget(stack);
    }

    // Adding an account writes the configuration, which the store refuses while it can't be read.
    if (!unreadable)
        for (const auto& login : model_.untrackedDefaultLogins())
            column_->addWidget(new DefaultLoginHint(model_, login.provider, login.account));
    for (const KeyBilling& item : model_.keyBilling())
        column_->addWidget(new KeyBillingCallout(item, model_.realUser().home, [model = &model_](const std::string& path) {
            model->revealInFinder(path);
        }));
    if (UsageNoticeHook::shows(model_)) column_->addWidget(UsageNoticeHook::make()(model_));
    if (const auto& issue = model_.homePrivacy()) column_->addWidget(new HomePrivacyCallout(model_, *issue));
    if (!unreadable) column_->addWidget(new AddAccountButton(model_));
    if (const auto version = model_.updater().callout()) column_->addWidget(new UpdateCallout(model_.updater(), *version));
    overlay_->raise();
    updateGeometry();
}

bool AccountsList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto found = rowIds_.find(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (found != rowIds_.end() && mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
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
    shown_.clear();
    if (card_ != nullptr) shown_.push_back(card_->inputs().profile.id);
    for (const CompactRow* row : rows_) shown_.push_back(row->row().profile.id);
}

void AccountsList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    morph_.stop();
    overlay_->setProgress(1);
    // The next appearance starts afresh: views built without the motion held for them, so that
    // newer data reveals itself again.
    shown_.clear();
    rebuildLater_.request();
}

void AccountsList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->resize(size());
}

}  // namespace zumbrel
