/*
 * Lets a test play the updater: queries return the public fields, setters write them, and the
 * three actions only append a word to one shared log. Nothing here calls the delegate, so a test
 * reaches the app through that pointer itself.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/UpdateFramework.hpp"

namespace zumbrel::testing {

// An update framework that answers as the test sets it and notes what the app asked of it.
class FakeFramework final : public UpdateFramework {
public:
    std::optional<std::string> feed = "https://updates.example.com/feed.xml";
    bool canCheck = true;
    bool automatic = true;
    std::optional<Time> lastCheck;
    UpdateFrameworkDelegate* delegate = nullptr;
    // Keeps start, probe and check in call order, repeats included; setting the delegate or the
    // automatic switch shows only in its field.
    std::vector<std::string> calls;

    std::optional<std::string> feedAddress() const override { return feed; }
    void setDelegate(UpdateFrameworkDelegate* d) override { delegate = d; }
    void start() override { calls.push_back("start"); }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    std::optional<Time> lastUpdateCheckDate() const override { return lastCheck; }
    void checkForUpdateInformation() override { calls.push_back("probe"); }
    void checkForUpdates() override { calls.push_back("check"); }
};

}  // namespace zumbrel::testing
