#pragma once

#include <QtWidgets/QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "app/model/KeyBilling.hpp"

namespace zumbrel {

class PlainButton;

// The warning that a tool bills an API key (or another provider) ahead of the account's plan,
// worded by `KeyBilling::text`. The settings file, when known, is named with a tilde for the
// real user's `home` and can be shown in the file manager: its "Show File" button passes the
// file's path to `reveal`. The source and the path come from outside: shown cleaned, as plain text.
class KeyBillingCallout final : public QWidget {
public:
    using Reveal = std::function<void(const std::string& path)>;

    KeyBillingCallout(KeyBilling item, const std::filesystem::path& home, Reveal reveal, QWidget* parent = nullptr);

    const KeyBilling& item() const { return item_; }
    // The "Show File" button; null without a settings file.
    PlainButton* showFile() const { return showFile_; }

private:
    KeyBilling item_;
    PlainButton* showFile_ = nullptr;
};

}  // namespace zumbrel
