/*
 * Builds a warning from a billing item, entirely in the constructor. The outside strings are
 * cleaned first, `KeyBilling::text` words them, and a button is added only when the item names a
 * settings file.
 */
#include "app/popover/KeyBillingCallout.hpp"

#include <QtWidgets/QVBoxLayout>

#include <optional>

#include "app/kit/Callout.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/support/Shell.hpp"
#include "core/support/TerminalText.hpp"

namespace zumbrel {
namespace {


}  // namespace

KeyBillingCallout::KeyBillingCallout(KeyBilling item, const std::filesystem::path& home, Reveal reveal,
                                     QWidget* parent)
    : QWidget(parent), item_(std::move(item)) {
    // Everything below reads `item_`, since `item` has been moved from.
    std::optional<std::string> settingsText;
    if (item_.settings)
        settingsText = TerminalText::clean(HomePath::abbreviate(item_.settings->string(), home.string()));
    const KeyBilling::Text text =
        KeyBilling::text(item_.provider, TerminalText::clean(item_.profileID.rawValue), TerminalText::clean(item_.source),
                         settingsText ? std::optional<std::string_view>(*settingsText) : std::nullopt);

    if (item_.settings) {
        showFile_ = new PlainButton(new CalloutButtonLabel(QStringLiteral("Show File"), false));
        // Cleaning can leave nothing of a path; the tooltip then says "the file" in place of a
        // gap.
        const std::string shown = settingsText->empty() ? std::string("the file") : *settingsText;
        showFile_->setToolTip(PlainText::toolTipText("Show " + shown + " in " + SystemWords().fileManager()));
        // The click passes on the raw path: the shown one is cleaned and shortened with a tilde,
        // so it may no longer name the file.
        connect(showFile_, &QAbstractButton::clicked, this,
                [path = item_.settings->string(), reveal = std::move(reveal)] {
                    if (reveal) reveal(path);
                });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Callout(Callout::Tone::warning, PlainText::text(text.title), PlainText::text(text.detail), showFile_));
}

}  // namespace zumbrel
