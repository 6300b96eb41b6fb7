#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "HelperContext.hpp"
#include "HelperServices.hpp"
#include "core/model/Profile.hpp"
#include "core/model/ProfileID.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel::helper {

// `zumbrel profile ls | add <tool> --name <name> | adopt <tool> | login <id> [--terminal]
// [--attempt <hex>] | unhide <id> | rm <id>`: the accounts' lifecycle, under the same operation
// locks the app takes.
void addProfileCommands(CLI::App& app, HelperContext& context);

// Every profile, one a line: id, name, state, recorded account and whether it is hidden or pinned;
// the first-run hint when there are none.
void runProfileList(HelperContext& context);

// Creates a pending profile with a folder of its own, runs the tool's login there (its output
// shown as it comes) and checks who signed in: an account that another profile already holds is
// signed out and the new profile given up, as is a login that failed. SIGINT, SIGQUIT, SIGTERM
// and SIGHUP cancel the login and its check (the tool and what it started are ended) and the new
// profile is given up; the command then fails with 128 plus the signal's number. Gives the active
// profile.
Profile runProfileAdd(HelperContext& context, const HelperServices& services, Provider provider,
                      const std::string& name);

// Adopts the tool's own default login (Antigravity only) as a profile named `name`.
Profile runProfileAdopt(HelperContext& context, const HelperServices& services, Provider provider,
                        const std::string& name);

// Signs a profile in: in a terminal (`terminal`, the tool attached to ours so it can prompt) or
// with the tool's output shown line by line. The account that signed in is checked as when adding
// (a pending profile) or against the account the profile recorded: a refused account is signed out
// again. A pending profile whose login is accepted becomes active. With `attempt`, the result is
// recorded as that login attempt's (ok, or failed for any failure) for the app to read. SIGINT,
// SIGQUIT, SIGTERM and SIGHUP cancel the login and its check and fail the command with 128 plus
// the signal's number. In a terminal the tool gets the user's Ctrl-C and Ctrl-\ itself (as keys
// when it reads the terminal raw); a tool that ends with one (status 130 or 131) is cut short by
// the user, and the command fails with that status as it does for a signal.
void runProfileLogin(HelperContext& context, const HelperServices& services, const ProfileID& id, bool terminal,
                     const std::optional<std::string>& attempt);

// Shows a hidden profile again.
void runProfileUnhide(HelperContext& context, const HelperServices& services, const ProfileID& id);

// Removes a profile: a pending one is given up (signed out first), any other is signed out, its
// folder moved to the Trash and its entry removed; an adopted one is only taken off the list.
void runProfileRemove(HelperContext& context, const HelperServices& services, const ProfileID& id);

}  // namespace zumbrel::helper
