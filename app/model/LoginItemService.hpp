#pragma once

namespace zumbrel {

// What the system says about the app's login item.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// The system's login-item service, or a substitute for it: the app starting itself when the user
// logs in. Calls are synchronous.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Turn the login item on or off; both throw zumbrel::Error with the sentence shown to the user.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Opens the system's page for login items, where there is one; never fails.
    virtual void openLoginItemsSettings() = 0;
};

}  // namespace zumbrel
