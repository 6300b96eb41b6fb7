/*
 * Words the note for a profile on its tool's default login. The first other profile in `among`
 * with a matching recorded account gives the duplicate wording; no match, or no recorded account,
 * gives the general one.
 */
#include "app/editing/MigrationNote.hpp"

#include "core/support/TerminalText.hpp"

namespace zumbrel {

MigrationNote migrationNote(const Profile& profile, const std::vector<Profile>& among) {
    const std::string id = TerminalText::clean(profile.id.rawValue);
    const std::string tool(provider::displayName(profile.provider));
    if (profile.account) {
        for (const Profile& other : among) {
            // `among` may hold the profile itself, which would match its own account.
            if (other.id == profile.id || !other.account || !other.account->matches(*profile.account)) continue;
            return {id + " is the same account as " + TerminalText::clean(other.id.rawValue),
                    "It reads " + tool +
                        "'s default login, so /login in a plain session changes it. Remove it here; your default "
                        "login is unchanged."};
        }
    }
    return {id + " reads " + tool + "'s default login",
            "/login in a plain session changes which account it is. Remove it here (your default login is "
            "unchanged), then + Add Profile to keep that account in its own folder."};
}

}  // namespace zumbrel
