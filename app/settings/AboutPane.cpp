/*
 * Builds the About page in one pass: it fills the labels from the app's version and the given data
 * folder, wires the tour button to the window requests, and stacks everything under a header in a
 * scroll area.
 */
#include "app/settings/AboutPane.hpp"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/kit/ZumbrelMark.hpp"
#include "app/model/AppVersion.hpp"
#include "app/model/WindowRequests.hpp"

namespace zumbrel {

// Takes the version and build as arguments, so the wording can be checked with chosen values; the
// constructor shows the running app's own line instead.
QString AboutPane::versionLine(const QString& version, const std::optional<QString>& build) {
    return AppVersion::line(version, build);
}

// The path goes in exactly as given: "~/.zumbrel" becomes "Your data stays in ~/.zumbrel." Any
// shortening to a tilde has to happen in the caller.
QString AboutPane::dataNote(const QString& dataHome) {
    return QStringLiteral("Your data stays in ") + dataHome + QLatin1Char('.');
}

AboutPane::AboutPane(WindowRequests& requests, const QString& dataHome, bool scrollable, QWidget* parent)
    : QWidget(parent) {
    auto* identity = new QWidget;
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    mark_ = new ZumbrelMark(48);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = plainLabel(QStringLiteral("Zumbrel"), Theme::font(15, QFont::Bold), Theme::primary);
    version_ = plainLabel(AppVersion::currentLine(), Theme::font(12), Theme::secondary);
    // The version can be copied, for a problem report say.
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The argument picks the static function that builds the text, not the accessor of the same
    // name that returns the label.
    dataNote_ = plainLabel(dataNote(dataHome), Theme::font(11), Theme::tertiary);
    texts->addWidget(name_);
    texts->addWidget(version_);
    texts->addWidget(dataNote_);
    row->addLayout(texts, 1);

    auto* button = new PlainButton(new CalloutButtonLabel(QStringLiteral("Show Getting Started"), false));
    // Asked once, while the pane is built; nothing here asks again later.
    button->setEnabled(requests.canOpenGettingStarted());
    // The lambda holds `requests` by reference, so that object must outlive the pane. Passing
    // `this` as context ends the connection with the pane.
    connect(button, &QAbstractButton::clicked, this, [&requests] { requests.openGettingStarted(); });
    gettingStarted_ = button;

    auto* group = new SettingsGroup({identity, new SettingsDivider,
                                     new SettingsRow(QStringLiteral("Getting Started"),
                                                     KeyText("Walk through the tour again."), button)});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PaneScroll(
        scrollable, {new PaneHeader(QStringLiteral("About"), KeyText("Which Zumbrel this is, and the tour again.")), group}));
}

}  // namespace zumbrel
