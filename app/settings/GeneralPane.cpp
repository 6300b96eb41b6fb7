/*
 * Builds a settings page whose controls mirror state held by the model. The constructor lays the
 * widgets out with placeholder values, connects the signals, then calls followLoginItem() and
 * followUpdater(), which read the current state and push it into the controls; later signals and
 * the application becoming active lead back to the same two functions. User actions go the other
 * way, to the login item, the update framework or the model's requests. The two sheets are held
 * through QPointers, which serve both as access to the open sheet and as the guard against opening
 * a second one.
 */
#include "app/settings/GeneralPane.hpp"

#include <QtGui/QGuiApplication>
#include <QtGui/QShowEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <string>

#include "app/kit/Callout.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MarkdownKey.hpp"
#include "app/kit/PillLabel.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/SettingsSwitch.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/TimeText.hpp"
#include "app/kit/TintedBox.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/LoginItemModel.hpp"
#include "app/model/UninstallModel.hpp"
#include "app/model/Updater.hpp"
#include "app/settings/UninstallSheet.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {
namespace {

// The model's login item as the page's login-item model holds it: the page's model goes with the
// page, the service stays with the app. Without one there is nothing to turn on.
class SharedLoginItem final : public LoginItemService {
public:
    // Shares ownership of the service, so it lives at least as long as this adapter. A null
    // service is accepted: each method below tests for it first.
    explicit SharedLoginItem(std::shared_ptr<LoginItemService> service) : service_(std::move(service)) {}

    LoginItemStatus status() const override {
        return service_ ? service_->status() : LoginItemStatus::notRegistered;
    }
    void registerItem() override {
        if (service_) service_->registerItem();
    }
    void unregisterItem() override {
        if (service_) service_->unregisterItem();
    }
    void openLoginItemsSettings() override {
        if (service_) service_->openLoginItemsSettings();
    }

private:
    std::shared_ptr<LoginItemService> service_;
};

}  // namespace

// Delegates with an empty Usage. Both of its functions are then empty, so the usage group is left
// out and showWhatsSent() returns at once.
GeneralPane::GeneralPane(AppModel& model, QWidget* parent) : GeneralPane(model, Usage{}, parent) {}

// The login-item model takes its service as a unique_ptr while the application shares it, so a
// SharedLoginItem goes in between: destroying the page drops one reference and leaves the service
// to its other owners.
GeneralPane::GeneralPane(AppModel& model, Usage usage, QWidget* parent)
    : QWidget(parent), model_(model), usage_(std::move(usage)),
      loginItem_(std::make_unique<LoginItemModel>(std::make_unique<SharedLoginItem>(model.loginItemService()))) {
    // Open at Login: the switch, and under it the login item's notice when it has one.
    auto* login = new QWidget;
    // Kept as a member because followLoginItem() later adds and removes the notice below the row
    // that is put in here.
    loginLayout_ = new QVBoxLayout(login);
    loginLayout_->setContentsMargins(Insets::row);
    loginLayout_->setSpacing(10);
    auto* loginRow = new QWidget;
    auto* row = tightRow(loginRow, Spacing::rowItems);
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, Spacing::titleDetail);
    column->addWidget(plainLabel(QStringLiteral("Open Zumbrel at login"), Theme::font(13, QFont::DemiBold), Theme::primary));
    auto* keeps = plainLabel(QStringLiteral("Keeps usage fresh in the menu bar from the moment you sign in."),
                             Theme::font(11), Theme::secondary);
    keeps->setWordWrap(true);
    column->addWidget(keeps);
    row->addWidget(texts, 1);
    // The false is only a starting value; followLoginItem() sets the real position at the end of
    // the constructor.
    loginSwitch_ = new SettingsSwitch(false, QStringLiteral("Open at login"), [this](bool on) { loginItem_->set(on); });
    // Decided once, here: followLoginItem() moves the switch but does not touch whether it is
    // enabled.
    loginSwitch_->setEnabled(model_.loginItemService() != nullptr);
    row->addWidget(loginSwitch_, 0, Qt::AlignVCenter);
    loginLayout_->addWidget(loginRow);

    // Updates: the framework's own automatic-check setting, and the manual check with its status.
    updatesSwitch_ = new SettingsSwitch(false, QStringLiteral("Check automatically"), [this](bool on) {
        if (UpdateFramework* framework = model_.updater().controller()) {
            framework->setAutomaticallyChecksForUpdates(on);
            // Reads the setting back instead of trusting `on`, so the switch ends up showing what
            // the framework holds even if it did not take the new value.
            updatesSwitch_->setOn(framework->automaticallyChecksForUpdates());
        }
    });
    // The detail starts out empty and is filled by followUpdater() through detailLabel().
    updatesRow_ = new SettingsRow(QStringLiteral("Check for updates automatically"), KeyText("%1", {QString()}),
                                  updatesSwitch_);
    auto* checkRow = new QWidget;
    auto* checkLine = new QHBoxLayout(checkRow);
    checkLine->setContentsMargins(Insets::row);
    checkLine->setSpacing(Spacing::rowItems);
    updateStatus_ = plainLabel({}, Theme::font(12), Theme::primary);
    updateStatus_->setWordWrap(true);
    checkLine->addWidget(updateStatus_, 1);
    checkNow_ = calloutButton(QStringLiteral("Check Now"), false);
    checkLine->addWidget(checkNow_, 0, Qt::AlignVCenter);

    report_ = calloutButton(QStringLiteral("Report a Problem…"), false);
    // The order of this list is the order on the page, top to bottom. The optional usage group is
    // appended between updates and support, so the support row has to be appended after it.
    QList<QWidget*> content = {
        new PaneHeader(QStringLiteral("General"), KeyText("Startup, updates, usage and support.")),
        new SettingsGroup({login}),
        new SettingsGroup({updatesRow_, new SettingsDivider, checkRow}),
    };
    if (usage_.group) content.append(usage_.group(model_, [this] { showWhatsSent(); }));
    content.append(new SettingsGroup({new SettingsRow(
        QStringLiteral("Support"), KeyText("Something wrong, or a question? Send it to the Zumbrel team."), report_)}));

    // The uninstall entry stays pinned under the scrolling content.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the scroll area all the spare height, which keeps the uninstall box
    // at its natural height along the bottom edge.
    layout->addWidget(new PaneScroll(true, content), 1);
    layout->addSpacing(18);
    auto* pinned = new QHBoxLayout;
    pinned->setContentsMargins(28, 0, 28, 22);
    pinned->addWidget(uninstallSection());
    layout->addLayout(pinned);

    connect(checkNow_, &QAbstractButton::clicked, this, [this] {
        // The framework brings the app forward with its own windows.
        model_.updater().checkForUpdates();
    });
    connect(report_, &QAbstractButton::clicked, this, [this] { model_.requests().openReport(""); });
    // The sender is owned by this page and the receiver is the page itself, so this connection
    // cannot outlive either of them.
    connect(loginItem_.get(), &LoginItemModel::stateChanged, this, &GeneralPane::followLoginItem);
    connect(&model_.updater(), &Updater::statusChanged, this, &GeneralPane::followUpdater);
    connect(&model_.updater(), &Updater::lastCheckedChanged, this, &GeneralPane::followUpdater);
    // Only the change to active matters: the user may have altered the login item in the system's
    // settings while another application was in front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        loginItem_->refresh();
        followUpdater();
    });
    // A request that arrives before the page was first shown is left in the model, and showEvent()
    // picks it up. Once shown_ is set, requests are served as they come.
    connect(&model_.requests(), &WindowRequests::usageSheetRequestedChanged, this, [this] {
        if (shown_) takeUsageRequest();
    });
    // Both calls dereference the switches, labels and buttons, so they must stay after the whole
    // layout has been built.
    followLoginItem();
    followUpdater();
}

// Defined here, where LoginItemModel is a complete type. The header only forward-declares it, and
// the unique_ptr member could not delete it there.
GeneralPane::~GeneralPane() = default;

QString GeneralPane::updatesDetail(const Updater& updater) {
    // With a version of 1.4.0, say, and no check so far, the result is "Zumbrel 1.4.0 · not
    // checked yet"; after a check, the relative time takes the place of the last part.
    std::string detail = "Zumbrel " + std::string(ZumbrelVersion::current);
    if (const auto& checked = updater.lastChecked()) {
        detail += " · last checked " + TimeText::relativeDateTime(*checked);
    } else {
        detail += " · not checked yet";
    }
    return QString::fromStdString(detail);
}

QString GeneralPane::updateStatus(const Updater& updater) {
    using Kind = Updater::Status::Kind;
    // Tested before the status, so a development build shows this line whatever the updater's
    // status says.
    if (updater.isDevelopment()) return QStringLiteral("Development build: updates are off.");
    const Updater::Status& status = updater.status();
    switch (status.kind()) {
        case Kind::idle:
            return QStringLiteral("Updates are signed and checked before they install.");
        case Kind::checking:
            return QStringLiteral("Checking…");
        case Kind::upToDate:
            return QStringLiteral("You're on the latest version.");
        case Kind::available:
            // The status text is the variable part of the sentence: "2.1" gives "Zumbrel 2.1 is
            // available." For a failure the same field supplies the reason.
            return QStringLiteral("Zumbrel %1 is available.").arg(QString::fromStdString(status.text()));
        case Kind::failed:
            return QStringLiteral("Couldn't check: %1").arg(QString::fromStdString(status.text()));
    }
    return {};
}

QLabel* GeneralPane::updatesDetailLabel() const { return updatesRow_->detailLabel(); }

void GeneralPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only shows made by the application itself go on to the refresh below.
    if (event->spontaneous()) return;
    // What could have changed while the page was away.
    report_->setEnabled(model_.requests().canOpenReport());
    followUpdater();
    // Runs on the first show only, since shown_ is not reset. It serves a request that was made
    // before there was a visible page to put the sheet on.
    if (!shown_) {
        shown_ = true;
        takeUsageRequest();
    }
}

void GeneralPane::followLoginItem() {
    using Kind = LoginItemModel::State::Kind;
    const LoginItemModel::State& state = loginItem_->state();
    // Waiting for approval counts as on: the user has already asked for it, and the notice below
    // says what is still needed.
    loginSwitch_->setOn(state.kind() == Kind::enabled || state.kind() == Kind::requiresApproval);
    // The old notice is dropped on every change and built anew if still needed, so its text cannot
    // go stale. deleteLater() only takes effect from the event loop, so hide() takes it off the
    // page now, and clearing the pointer keeps it from being removed twice.
    if (loginCallout_ != nullptr) {
        loginLayout_->removeWidget(loginCallout_);
        loginCallout_->hide();
        loginCallout_->deleteLater();
        loginCallout_ = nullptr;
    }
    // Nobody approves an autostart entry and there is no settings page for it, so neither notice
    // offers a button.
    if (state.kind() == Kind::requiresApproval) {
        loginCallout_ = new Callout(Callout::Tone::warning, QStringLiteral("Needs your approval"),
                                    QStringLiteral("macOS needs your approval in Login Items before this takes effect."));
    } else if (state.kind() == Kind::failed) {
        loginCallout_ = new Callout(Callout::Tone::warning, QStringLiteral("Couldn't change this"),
                                    QString::fromStdString(state.text()));
    }
    // Added last, so it lands under the switch's row. In the other states the pointer stays null
    // and the row stands alone.
    if (loginCallout_ != nullptr) loginLayout_->addWidget(loginCallout_);
}

void GeneralPane::followUpdater() {
    const Updater& updater = model_.updater();
    const UpdateFramework* framework = updater.controller();
    // The null test must come first, as it guards the call at the end. A development build shows
    // the switch off and disabled even where the framework's own setting is on.
    updatesSwitch_->setOn(framework != nullptr && !updater.isDevelopment() &&
                          framework->automaticallyChecksForUpdates());
    updatesSwitch_->setEnabled(framework != nullptr && !updater.isDevelopment());
    updatesRow_->detailLabel()->setText(MarkdownKey::richText(QStringLiteral("%1"), {updatesDetail(updater)}));
    updateStatus_->setText(updateStatus(updater));
    checkNow_->setEnabled(updater.canCheckForUpdates());
    report_->setEnabled(model_.requests().canOpenReport());
}

// Serves the model's request for the what's-sent sheet; without a sheet to show it stays.
void GeneralPane::takeUsageRequest() {
    if (!usage_.sheet || !model_.requests().usageSheetRequested()) return;
    // Cleared before the sheet opens: should this call signal the change, the slot comes back
    // here, finds no request and returns. The request also counts as served when the sheet is
    // already open.
    model_.requests().setUsageSheetRequested(false);
    showWhatsSent();
}

QWidget* GeneralPane::uninstallSection() {
    // Turns an opacity into a colour function of the scheme, so the fill at 0.07 and the border at
    // 0.35 share one hue and are worked out for whichever scheme is asked for.
    const auto critical = [](qreal opacity) {
        return [opacity](ColorScheme scheme) { return Theme::withOpacity(Theme::critical(scheme), opacity); };
    };
    auto* section = new TintedBox(critical(0.07), 12, critical(0.35), 1);
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(Insets::row);
    row->setSpacing(Spacing::rowItems);
    auto* texts = new QWidget;
    auto* column = tightColumn(texts, Spacing::titleDetail);
    column->addWidget(plainLabel(QStringLiteral("Uninstall Zumbrel"), Theme::font(13, QFont::DemiBold), Theme::primary));
    auto* detail = plainLabel(QStringLiteral("Signs Zumbrel's accounts out, keeps your conversations, and moves "
                                             "Zumbrel to the Trash. Shows you the plan first."),
                              Theme::font(11), Theme::secondary);
    detail->setWordWrap(true);
    column->addWidget(detail);
    row->addWidget(texts, 1);
    uninstallButton_ = new PlainButton(new PillLabel(QStringLiteral("Uninstall…"), Theme::font(12, QFont::DemiBold),
                                                     Theme::critical, Theme::onFill,
                                                     12, 5));
    // The visible text belongs to the PillLabel inside the button, so the button gets its name for
    // assistive technology here.
    uninstallButton_->setAccessibleName(QStringLiteral("Uninstall…"));
    connect(uninstallButton_, &QAbstractButton::clicked, this, &GeneralPane::startUninstall);
    row->addWidget(uninstallButton_, 0, Qt::AlignVCenter);
    return section;
}

UninstallSheet* GeneralPane::uninstallSheet() const { return uninstall_.data(); }

void GeneralPane::startUninstall() {
    // A sheet is already open, so a further click changes nothing. The QPointer also turns null if
    // the sheet is destroyed some other way, which lets the next click open a new one.
    if (uninstall_) return;
    auto* model = new UninstallModel(model_.uninstallDependencies());
    auto* sheet = new UninstallSheet(
        *model,
        [this] {
            // This callback is handed to the sheet itself, so the sheet is not deleted on the spot
            // but hidden and left to the event loop. Clearing the pointer at once lets a new sheet
            // open before the old one is gone.
            if (!uninstall_) return;
            uninstall_->hide();
            uninstall_->deleteLater();
            uninstall_ = nullptr;
        },
        model_.realUser().home, this);
    // The sheet needs the model to be constructed, so the parent can only be set afterwards. As a
    // child, the model is deleted by the sheet's base class destructor, after the sheet's own
    // destructor has run.
    model->setParent(sheet);
    uninstall_ = sheet;
    sheet->open();
}

void GeneralPane::showWhatsSent() {
    if (!usage_.sheet || whatsSent_) return;
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, and accept() counts as closing, so nothing here
    // deletes it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view may keep its close function for longer than the dialog exists; the QPointer turns a
    // late call into a no-op.
    layout->addWidget(usage_.sheet(model_, [sheet = QPointer<QDialog>(sheet)] {
        if (sheet) sheet->accept();
    }));
    // Cleared as soon as the dialog finishes, because its deletion follows later from the event
    // loop. Otherwise a reopening in between would be turned away by the guard at the top.
    connect(sheet, &QDialog::finished, this, [this] { whatsSent_ = nullptr; });
    whatsSent_ = sheet;
    sheet->open();
}

}  // namespace zumbrel
