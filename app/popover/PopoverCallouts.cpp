/*
 * Builds the notices and the add button, each a thin widget that wraps one piece of content edge
 * to edge. Texts are put together once, in the constructors, and don't follow later changes.
 * Clicks go straight to the app model or the updater, which the handlers hold by reference, so
 * both must outlive these widgets. Adding an account, from the login hint or from the plain
 * button, takes the same path: a request is stored, then the settings window is opened.
 */
#include "app/popover/PopoverCallouts.hpp"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <optional>
#include <utility>

#include "app/kit/Callout.hpp"
#include "app/kit/DashedAddLabel.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Updater.hpp"
#include "core/model/Slug.hpp"
#include "core/store/ZumbrelVersion.hpp"

namespace zumbrel {
namespace {

// The button is returned without a parent, so the caller has to place it in a widget that takes it
// over.
PlainButton* calloutButton(const char* title, bool prominent, const QString& help) {
    auto* button = new PlainButton(new CalloutButtonLabel(QString::fromUtf8(title), prominent));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(help);
    return button;
}

// The settings window, asked to open its add sheet as `request` says.
void requestAddProfile(AppModel& model, WindowRequests::AddProfileRequest request) {
    // Stored before the window is asked for, so that whatever the opening sets off already finds
    // the request.
    model.requests().setAddProfileRequest(std::move(request));
    model.requests().openSettingsWindow();
}

// A view holding `content` alone, edge to edge.
void hold(QWidget* view, QWidget* content) {
    // Adding `content` to the layout makes it a child of `view`, which then deletes it. A widget
    // can have only one layout, so call this once for each view.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

// The cross that hides a notice: a small bold mark centred in a larger square, all of which is
// the button.
PlainButton* dismissButton(const QString& help) {
    constexpr int frame = 18;
    auto* face = new QWidget;
    face->setFixedSize(frame, frame);
    auto* centre = new QHBoxLayout(face);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/Xmark.svg"), 10, Theme::secondary), 0, Qt::AlignCenter);
    auto* button = new PlainButton(face);
    button->setFixedSize(frame, frame);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(help);
    // The face is only a picture, so the help text doubles as the name that assistive technology
    // reads.
    button->setAccessibleName(help);
    return button;
}

}  // namespace

DefaultLoginHint::DefaultLoginHint(AppModel& model, Provider provider, Account account, QWidget* parent)
    : QWidget(parent), provider_(provider),
      add_(calloutButton("Add", true,
                         QString::fromUtf8("Open Settings → Profiles and add this account (signs in once, into its "
                                           "own folder)"))) {
    // Provider and email are captured by value, as the constructor's arguments are gone by the
    // time of a click. The email also supplies the suggested profile name, worked out only on the
    // click.
    connect(add_, &QAbstractButton::clicked, this, [&model, provider, email = account.email] {
        requestAddProfile(model, {.provider = provider, .name = Slug::suggestion(email)});
    });
    const QString title = PlainText::text(provider::displayName(provider)) + QStringLiteral(" account not in Zumbrel");
    const QString detail = QStringLiteral("Plain ") + PlainText::text(provider::cliName(provider)) +
                           QStringLiteral(" is signed in as ") + PlainText::oneLine(account.email) + QStringLiteral(".");
    hold(this, new Callout(Callout::Tone::info, title, detail, add_));
}

// The tooltip holds the fix itself, so the user can read the command before copying it.
HomePrivacyCallout::HomePrivacyCallout(AppModel& model, ZumbrelPaths::PrivacyIssue issue, QWidget* parent)
    : QWidget(parent), copyFix_(calloutButton("Copy Fix", false, PlainText::toolTipText(issue.fix))) {
    // The problem may have been mended since this was drawn: then there is nothing to copy.
    connect(copyFix_, &QAbstractButton::clicked, this, [&model, fix = issue.fix] {
        if (!model.homePrivacy()) return;
        model.launching().copy(fix, "Copied. Run it in a terminal.");
    });
    hold(this, new Callout(Callout::Tone::warning, PlainText::oneLine(issue.title),
                           PlainText::oneLine(issue.problem) + QStringLiteral(" Copy the fix and run it in a terminal."),
                           copyFix_));
}

UpdateCallout::UpdateCallout(Updater& updater, const std::string& version, QWidget* parent)
    : QWidget(parent), update_(calloutButton("Update", true, QString())),
      dismiss_(dismissButton(QStringLiteral("Hide until the next version"))) {
    // Neither click hides or changes this widget; each only tells the updater.
    connect(update_, &QAbstractButton::clicked, this, [&updater] { updater.checkForUpdates(); });
    connect(dismiss_, &QAbstractButton::clicked, this, [&updater] { updater.dismiss(); });
    // The two buttons are wrapped in one widget, because the callout is given a single widget for
    // its actions.
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(update_, 0, Qt::AlignVCenter);
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    hold(this, new Callout(Callout::Tone::info,
                           QStringLiteral("Zumbrel ") + PlainText::oneLine(version) + QStringLiteral(" is available"),
                           QStringLiteral("You're on ") + PlainText::text(ZumbrelVersion::current) +
                               QStringLiteral(". Installs in seconds."),
                           actions));
}

UnreadableFileCallout::UnreadableFileCallout(File file, const std::string& error, QWidget* parent)
    : QWidget(parent), file_(file) {
    // Any value other than `config` gets the usage data wording. The brackets round the choice of
    // detail below matter: without them `+` would bind to the second text alone, and the error
    // would be missing for `config`.
    const bool config = file == File::config;
    // What it means first: the store's sentence ends with a command, best left last.
    auto* callout = new Callout(
        Callout::Tone::warning,
        config ? QStringLiteral("config.json can't be read") : QStringLiteral("Usage data can't be read"),
        (config ? QStringLiteral("Changes to accounts, projects and settings can't be saved until it can. ")
                : QStringLiteral("New usage isn't saved, and the figures shown don't change, until it can. ")) +
            PlainText::oneLine(error));
    // Lets the user select and copy the command at the end of the error.
    callout->setDetailSelectable(true);
    hold(this, callout);
}

AddAccountButton::AddAccountButton(AppModel& model, QWidget* parent)
    : QWidget(parent), button_(new PlainButton(new DashedAddLabel(QStringLiteral("Add Account")))) {
    // Takes all the width on offer but keeps the height of its hint.
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setToolTip(QStringLiteral("Add an account: it signs in once, into its own folder"));
    // An empty request: unlike the login hint, this suggests no provider or name.
    connect(button_, &QAbstractButton::clicked, this, [&model] { requestAddProfile(model, {}); });
    hold(this, button_);
}

}  // namespace zumbrel
