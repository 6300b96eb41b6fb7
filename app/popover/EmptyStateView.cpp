/*
 * Decides what the empty accounts tab lists and turns that list into widgets. items reads the
 * model and returns plain values in display order; rebuild discards the former views and makes one
 * for each item, under a header that stays for the view's life. Model and updater signals don't
 * rebuild directly but request it through rebuildLater_, so several changes in one turn lead to
 * one rebuild. The constructor calls rebuild itself, so the view is filled from the start.
 */
#include "app/popover/EmptyStateView.hpp"

#include <QtWidgets/QVBoxLayout>

#include <type_traits>
#include <utility>

#include "app/kit/ElidedText.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Updater.hpp"
#include "app/popover/CommandBlock.hpp"
#include "app/popover/PopoverCallouts.hpp"

namespace zumbrel {

std::string EmptyStateView::Item::id() const {
    return std::visit(
        [](const auto& item) -> std::string {
            using Kind = std::decay_t<decltype(item)>;
            // The last branch takes whatever the others don't, which today is ConfigUnreadable. A
            // new alternative added to the variant would compile and silently be named "config"
            // unless it gets its own branch.
            if constexpr (std::is_same_v<Kind, DefaultLogin>)
                return "login-" + std::string(provider::rawValue(item.provider));
            else if constexpr (std::is_same_v<Kind, UsageNotice>)
                return "usage";
            else if constexpr (std::is_same_v<Kind, Privacy>)
                return "privacy";
            else if constexpr (std::is_same_v<Kind, Update>)
                return "update";
            else if constexpr (std::is_same_v<Kind, AddAccount>)
                return "add";
            else if constexpr (std::is_same_v<Kind, Command>)
                return "command";
            else
                return "config";
        },
        value);
}

std::vector<EmptyStateView::Item> EmptyStateView::items(AppModel& model, const UsageNoticeMaker& makeUsageNotice) {
    std::vector<Item> items;
    // Unread, the configuration may hold any account: a tool's login may well be tracked, and
    // adding an account is a write the store refuses.
    const std::optional<std::string>& unreadable = model.loadError();
    // One flag steers both ends of the list: with a load error the reason comes first and the
    // logins, the tile and the command block are left out, while the notices in between and the
    // update are still offered.
    if (unreadable) {
        items.push_back({Item::ConfigUnreadable{*unreadable}});
    } else {
        for (const auto& login : model.untrackedDefaultLogins())
            items.push_back({Item::DefaultLogin{login.provider, login.account}});
    }
    // The maker is tested as well as the model, because rebuild calls it for this item and calling
    // an empty std::function throws.
    if (makeUsageNotice && model.usageNoticeDue()) items.push_back({Item::UsageNotice{}});
    if (const auto& issue = model.homePrivacy()) items.push_back({Item::Privacy{*issue}});
    if (!unreadable) {
        items.push_back({Item::AddAccount{}});
        items.push_back({Item::Command{}});
    }
    if (const auto version = model.updater().callout()) items.push_back({Item::Update{*version}});
    return items;
}

EmptyStateView::EmptyStateView(AppModel& model, UsageNoticeMaker makeUsageNotice, QWidget* parent)
    : QWidget(parent), model_(model), makeUsageNotice_(std::move(makeUsageNotice)), column_(new QVBoxLayout(this)),
      rebuildLater_(this, [this] { rebuild(); }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_->setContentsMargins(8, 18, 8, 18);
    column_->setSpacing(10);
    header_ = new QWidget;
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/PeopleAdd.svg"), 30, Theme::violet), 0,
                      Qt::AlignHCenter);
    auto* title = new ElidedText(QStringLiteral("No accounts yet"), Theme::font(13, QFont::DemiBold), Theme::primary,
                                 Qt::ElideRight);
    title->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    column_->addWidget(header_);

    // Each signal only requests a rebuild. The braced list needs one pointer type for all its
    // entries, so a signal with another signature can't simply be added to it.
    for (const auto signal : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::defaultLoginsChanged,
                              &AppModel::homePrivacyChanged, &AppModel::loadErrorChanged})
        connect(&model_, signal, this, [this] { rebuildLater_.request(); });
    connect(&model_.updater(), &Updater::availableChanged, this, [this] { rebuildLater_.request(); });
    connect(&model_, &AppModel::usageChanged, this, [this] { rebuildLater_.request(); });
    rebuild();
}

void EmptyStateView::rebuild() {
    // This call does the work a pending request was waiting for, so the request is dropped instead
    // of building the same list twice.
    rebuildLater_.cancel();
    // The old views go on the next turn of the event loop: a rebuild may come from one of their
    // own buttons.
    for (QWidget* view : itemViews_) {
        // Until the deferred deletion the old view is still a child of this widget, so it is taken
        // out of the layout and hidden now; otherwise it would show alongside its replacement.
        column_->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    itemViews_.clear();
    // The title claims there are no accounts, which can't be said while the configuration is
    // unreadable.
    header_->setVisible(!model_.loadError());
    for (const Item& item : items(model_, makeUsageNotice_)) {
        // Each branch returns a view without a parent; adding it to column_ makes this widget its
        // parent and owner. itemViews_ keeps plain pointers in the same order for the next rebuild
        // to remove.
        QWidget* view = std::visit(
            [this](const auto& entry) -> QWidget* {
                using Kind = std::decay_t<decltype(entry)>;
                if constexpr (std::is_same_v<Kind, Item::DefaultLogin>)
                    return new DefaultLoginHint(model_, entry.provider, entry.account);
                else if constexpr (std::is_same_v<Kind, Item::UsageNotice>)
                    return makeUsageNotice_(model_);
                else if constexpr (std::is_same_v<Kind, Item::Privacy>)
                    return new HomePrivacyCallout(model_, entry.issue);
                else if constexpr (std::is_same_v<Kind, Item::Update>)
                    return new UpdateCallout(model_.updater(), entry.version);
                else if constexpr (std::is_same_v<Kind, Item::AddAccount>)
                    return new AddAccountButton(model_);
                else if constexpr (std::is_same_v<Kind, Item::Command>)
                    return new CommandBlock([model = &model_] { model->launching().copyFirstRunCommand(); });
                else
                    return new UnreadableFileCallout(UnreadableFileCallout::File::config, entry.error);
            },
            item.value);
        column_->addWidget(view);
        itemViews_.push_back(view);
    }
    updateGeometry();
}

}  // namespace zumbrel
