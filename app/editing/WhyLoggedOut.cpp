/*
 * Fills a box of fixed width with the reason a profile can't be used and what to do about it. The
 * constructor picks one of two explanations, a folder signed into another account or a login that
 * ended, and adds a hint on switching accounts for Claude. The texts are set only there, so a
 * changed profile needs a new box.
 */
#include "app/editing/WhyLoggedOut.hpp"

#include <QtWidgets/QVBoxLayout>

#include "app/kit/Layouts.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {
namespace {

constexpr int boxWidth = 320;

QLabel* wrapping(const QString& text, const QFont& font, std::function<QColor(ColorScheme)> tone) {
    QLabel* label = plainLabel(text, font, std::move(tone));
    label->setWordWrap(true);
    return label;
}

}  // namespace

WhyLoggedOut::WhyLoggedOut(const Profile& profile, const std::optional<Account>& drift, QWidget* parent)
    : QWidget(parent) {
    const QString id = PlainText::oneLine(profile.id.rawValue);
    QString title;
    QString explanation;
    // Both accounts are needed, as the text names the one found and the one recorded. A drift
    // without a recorded account gets the general explanation.
    if (drift && profile.account) {
        const QString now = PlainText::oneLine(drift->email);
        const QString recorded = PlainText::oneLine(profile.account->email);
        // Both values go in with one arg call, so a "%2" inside the id stays as it is; with
        // chained calls the second would replace it.
        title = QStringLiteral("Why does %1 say %2?").arg(id, now);
        explanation = QStringLiteral("Its folder was signed into ") + now +
                      QStringLiteral(". That happens when /login runs inside a session Zumbrel started: it replaces "
                                     "that session's account. ") +
                      id + QStringLiteral(" still means ") + recorded +
                      QStringLiteral(", so Zumbrel stopped using it until it's logged back in.");
    } else {
        title = QStringLiteral("Why is %1 logged out?").arg(id);
        explanation = QStringLiteral(
            "The login expired or was signed out elsewhere. Logging in again fixes it; nothing was deleted.");
    }

    setFixedWidth(boxWidth);
    auto* stack = tightColumn(this, 8);
    stack->setContentsMargins(14, 14, 14, 14);
    title_ = wrapping(title, Theme::font(13, QFont::DemiBold), Theme::primary);
    explanation_ = wrapping(explanation, Theme::font(12), Theme::primary);
    stack->addWidget(title_);
    stack->addWidget(explanation_);
    // The hint is about Claude's own /login and command, so switching_ is set for that provider
    // only.
    if (profile.provider == Provider::claude) {
        switching_ = wrapping(
            QStringLiteral("To switch accounts, don't use /login inside a Zumbrel session. Quit and run `zumbrel "
                           "claude --continue`: it picks your next best account and keeps the conversation. Plain "
                           "`claude` and its /login are fine; they don't touch Zumbrel's accounts."),
            Theme::font(12), Theme::primary);
        stack->addWidget(switching_);
    }
    closing_ = wrapping(QStringLiteral("Log In Again signs this profile back into its own account. Nothing is deleted."),
                        Theme::font(12), Theme::secondary);
    stack->addWidget(closing_);
}

// The labels wrap, so the height depends on the width: it is worked out for 320, which leaves 292
// for text between the margins.
QSize WhyLoggedOut::sizeHint() const { return {boxWidth, layout()->totalHeightForWidth(boxWidth)}; }

}  // namespace zumbrel
