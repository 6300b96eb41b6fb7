#include "app/popover/PopoverFooter.hpp"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Spinning.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/TimeText.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/PollScheduler.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {

namespace {

constexpr int roundSide = 28;


// The faint circle the round buttons sit on.
class RoundFace final : public QWidget {
public:
    RoundFace() {
        setFixedSize(roundSide, roundSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill(environment::colorScheme(this)));
        painter.drawEllipse(QRectF(rect()));
    }
};

// The line's mark and its tone for a kind of status.
struct Look {
    const char* mark;
    Glyph::Tone tone;
};

Look lookOf(FooterStatus::Kind kind) {
    switch (kind) {
    case FooterStatus::Kind::toast:
        return {":/zumbrel/CheckmarkCircleFill.svg", Theme::deepViolet};
    case FooterStatus::Kind::configUnreadable:
    case FooterStatus::Kind::usageUnreadable:
    case FooterStatus::Kind::couldntSave:
        return {":/zumbrel/ExclamationTriangle.svg", Theme::criticalText};
    case FooterStatus::Kind::none:
    case FooterStatus::Kind::updated:
    case FooterStatus::Kind::refreshing:
        break;
    }
    return {nullptr, Theme::secondary};
}

}  // namespace

FooterStatus footerStatus(const std::optional<std::string>& toast, const std::optional<std::string>& toastFailure,
                          const std::optional<std::string>& loadError, const std::optional<std::string>& snapshotsError,
                          const std::optional<std::string>& actionError, bool refreshing, std::optional<Time> latest,
                          Time now) {
    using Kind = FooterStatus::Kind;
    if (toast) return {Kind::toast, *toast, std::nullopt, toastFailure};
    if (loadError) return {Kind::configUnreadable, "Config unreadable", loadError, "Config unreadable: " + *loadError};
    if (snapshotsError)
        return {Kind::usageUnreadable, "Usage data unreadable", snapshotsError,
                "Usage data unreadable: " + *snapshotsError};
    if (actionError) return {Kind::couldntSave, "Couldn't save", actionError, "Couldn't save: " + *actionError};
    if (refreshing) return {Kind::refreshing, "Refreshing\u2026", std::nullopt, std::nullopt};
    if (!latest) return {};
    return {Kind::updated,
            "Updated " + TimeText::ago(*latest, now) + " \u00b7 v" + std::string(ZumbrelVersion::current),
            std::nullopt, std::nullopt};
}

FooterStatus footerStatus(const AppModel& model) {
    return footerStatus(model.toast().text(), model.toast().failure(), model.loadError(), model.snapshotsError(),
                        model.actionError(), !model.refreshing().empty(), derived::latestFetch(model.snapshots()),
                        model.now());
}

RoundButton::RoundButton(const QString& resource, const QString& help, bool spinning, std::function<void()> action,
                         int side, QWidget* parent)
    : QWidget(parent) {
    auto* face = new RoundFace;
    auto* centre = tightRow(face, 0);
    glyph_ = Glyph::mark(resource, side, Theme::secondary);
    centre->addWidget(glyph_, 0, Qt::AlignCenter);
    button_ = new PlainButton(face, this);
    button_->setFixedSize(roundSide, roundSide);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setToolTip(help);
    button_->setAccessibleName(help);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    tightRow(this, 0)->addWidget(button_);
    setFixedSize(roundSide, roundSide);
    setSpinning(spinning);
}

void RoundButton::setSpinning(bool spinning) {
    spinning_ = spinning;
    spinWhile(glyph_, spinning);
}

ReportLink::ReportLink(AppModel& model, std::string error, QWidget* parent) : QWidget(parent) {
    button_ = textButton(QStringLiteral("Report\u2026"), Theme::font(11), Theme::violet);
    button_->setToolTip(QStringLiteral("Send this to the Zumbrel team, with diagnostics you can check first"));
    connect(button_, &QAbstractButton::clicked, this,
            [&model, error = std::move(error)] { model.requests().openReport(error); });
    tightRow(this, 0)->addWidget(button_);
    // No report window to open: no link that promises one.
    if (!model.requests().canOpenReport()) hide();
}

PopoverFooter::PopoverFooter(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), fade_([this](const QVariant& value) {
          // The fade ends on a line drawn as it is, without an effect.
          const double opacity = value.toDouble();
          if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(line_->graphicsEffect()))
              opacity >= 1 ? line_->setGraphicsEffect(nullptr) : effect->setOpacity(opacity);
      }) {
    auto* layout = tightRow(this, 6);
    layout->setContentsMargins(10, 6, 6, 2);
    // A poll joins the one under way, so quick clicks make one refresh. The home's files are
    // read again first: one put back in place is taken even if no change of it was seen.
    refresh_ = new RoundButton(QStringLiteral(":/zumbrel/ArrowClockwise.svg"), QStringLiteral("Refresh now"), false,
                               [this] {
                                   model_.reload();
                                   model_.scheduler().run(PollService::Policy::force());
                               });
    settings_ = new RoundButton(QStringLiteral(":/zumbrel/Gearshape.svg"), QStringLiteral("Settings"), false,
                                [this] { emit settingsRequested(); }, 14);
    // The status line, put in first by showStatus, takes the width the buttons leave.
    layout->addWidget(refresh_, 0, Qt::AlignVCenter);
    layout->addWidget(settings_, 0, Qt::AlignVCenter);

    for (auto changed : {&Toast::textChanged, &Toast::failureChanged})
        connect(&model_.toast(), changed, this, &PopoverFooter::showStatus);
    for (auto changed : {&AppModel::loadErrorChanged, &AppModel::snapshotsErrorChanged, &AppModel::actionErrorChanged,
                         &AppModel::refreshingChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, changed, this, &PopoverFooter::showStatus);
    showStatus();
}

void PopoverFooter::showStatus() {
    refresh_->setSpinning(!model_.refreshing().empty());
    FooterStatus status = footerStatus(model_);
    if (line_ && status == status_) return;
    const bool toastChanged = line_ && (status.kind == FooterStatus::Kind::toast || status_.kind == FooterStatus::Kind::toast);
    status_ = std::move(status);

    auto* line = new QWidget;
    auto* layout = tightRow(line, 6);
    const Look look = lookOf(status_.kind);
    if (!status_.text.empty()) {
        // What the line says is read whole: a long toast wraps beside the buttons, and the footer
        // grows.
        const QFont font = Theme::font(11);
        QLabel* label = plainLabel(PlainText::text(status_.text), font, look.tone);
        label->setWordWrap(true);
        label->setAccessibleName(label->text());
        if (status_.tip) label->setToolTip(PlainText::toolTipText(*status_.tip));
        if (look.mark) {
            // Centred on the first line.
            auto* holder = new QWidget;
            tightColumn(holder, 0)->setContentsMargins(0, std::max(0, (QFontMetrics(font).height() - 11) / 2), 0, 0);
            holder->layout()->addWidget(Glyph::mark(QString::fromLatin1(look.mark), 11, look.tone));
            layout->addWidget(holder, 0, Qt::AlignTop);
        }
        layout->addWidget(label, 1, Qt::AlignTop);
    }
    if (status_.report) layout->addWidget(new ReportLink(model_, *status_.report), 0, Qt::AlignTop);

    auto* bar = static_cast<QHBoxLayout*>(this->layout());
    if (line_) {
        // The layout hands back the old line's item, which is the caller's to delete.
        delete bar->replaceWidget(line_, line);
        // Later, not now: the change may come from a click on the old line's own link.
        line_->hide();
        line_->deleteLater();
    } else {
        bar->insertWidget(0, line, 1, Qt::AlignVCenter);
    }
    line_ = line;
    // At once, not on the layout's next turn: what the line says is what it shows.
    if (isVisible()) line_->show();
    // A toast coming or going fades in what the line says now.
    fade_.stop();
    if (toastChanged && isVisible()) {
        auto* opacity = new QGraphicsOpacityEffect(line_);
        opacity->setOpacity(0);
        line_->setGraphicsEffect(opacity);
        fade_.start(0.0, 1.0, motion::easeInOut());
    }
}

double PopoverFooter::statusOpacity() const {
    const auto* opacity = line_ != nullptr ? qobject_cast<QGraphicsOpacityEffect*>(line_->graphicsEffect()) : nullptr;
    return opacity != nullptr ? opacity->opacity() : 1.0;
}

void PopoverFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), Theme::footerRule(environment::colorScheme(this)));
}

}  // namespace zumbrel
