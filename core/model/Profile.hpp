#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/model/Identity.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"
#include "core/model/Slug.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

namespace zumbrel {

struct UsageSnapshot;

// Where the tool keeps a profile's configuration: its own standard location, or a folder of the
// profile's own.
struct ProfileHome {
    struct Default {
        bool operator==(const Default&) const = default;
    };
    struct Path {
        std::string path;
        bool operator==(const Path&) const = default;
    };
    std::variant<Default, Path> value;

    static ProfileHome makeDefault() { return ProfileHome{Default{}}; }
    static ProfileHome makePath(std::string path) { return ProfileHome{Path{std::move(path)}}; }
    bool isDefault() const { return std::holds_alternative<Default>(value); }
    // The folder, for a profile with a folder of its own.
    const std::string* path() const;

    bool operator==(const ProfileHome&) const = default;
};

void to_json(Json& j, const ProfileHome& v);
void from_json(const Json& j, ProfileHome& v);

enum class ProfileState { pending, active, removing };

namespace json {
template <>
struct EnumText<ProfileState> {
    static constexpr std::string_view type = "ProfileState";
    static constexpr std::array<std::pair<ProfileState, std::string_view>, 3> cases = {{
        {ProfileState::pending, "pending"},
        {ProfileState::active, "active"},
        {ProfileState::removing, "removing"},
    }};
};
}  // namespace json

// The account a profile was recorded as.
struct Account {
    std::string email;
    std::optional<std::string> organization;

    Account() = default;
    Account(std::string email, std::optional<std::string> organization)
        : email(std::move(email)), organization(std::move(organization)) {}
    // None when there is no identity or its e-mail is missing or empty; the plan is not kept.
    static std::optional<Account> from(const std::optional<Identity>& identity);

    // E-mails equal without regard to case and, where both are known, organizations equal.
    bool matches(const Account& other) const;

    bool operator==(const Account&) const = default;
};

void to_json(Json& j, const Account& v);
void from_json(const Json& j, Account& v);

// One account of one tool.
struct Profile {
    ProfileID id;
    Provider provider = Provider::claude;
    std::string name;
    ProfileHome home;
    ProfileState state = ProfileState::active;
    bool hidden = false;
    Time createdAt{};
    std::optional<Account> account;

    // Checks the name first (Slug::Error); the id is made from the provider and the name.
    static Profile make(Provider provider, std::string_view slug, std::string name, ProfileHome home,
                        ProfileState state, bool hidden, Time createdAt);

    bool isDefault() const { return home.isDefault(); }
    // The account a poll saw signed in when it differs from the recorded one.
    std::optional<Account> drift(const UsageSnapshot* snapshot) const;
    std::optional<Account> drift(const std::optional<UsageSnapshot>& snapshot) const;
    // Same id, same home and the same creation time in whole milliseconds.
    bool isSameAccount(const Profile& other) const;

    bool operator==(const Profile&) const = default;
};

void to_json(Json& j, const Profile& v);
void from_json(const Json& j, Profile& v);

// What a user who has no profile yet is told.
struct FirstRun {
    static std::string addCommand(std::string_view executable, const std::optional<std::string>& home);
    // The command for the bare command name.
    static const std::string& addCommand();
    static const std::string& listHint();
};

// The sentences for an account asked for by a name that no profile has, and for one that belongs
// to another tool; the name and the id are shown cleaned of control characters.
struct ProfileSentences {
    // "No profile '<name>'. See `zumbrel profile ls`."
    static std::string unknownProfile(std::string_view name);
    // "<id> isn't a <tool> profile."
    static std::string wrongTool(const ProfileID& id, Provider expected);
};

}  // namespace zumbrel
