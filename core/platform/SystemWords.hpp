#pragma once

namespace zumbrel {

// The words the user's texts use for this computer and for the system's own facilities. On macOS
// they name the Mac, Finder and the Keychain; elsewhere the computer, the file manager and the
// keyring, which stand in for them there. Every text that names one of these takes its words from
// here, so the choice is made in one place; a text that only exists on macOS (Keychain Access,
// System Settings) asks `macOS` whether to be shown at all.
//
// A plain value: the words of the running system unless a caller asks for the other one's. Each
// word is a constant text, for a std::string and a QString alike.
struct SystemWords {
#ifdef __APPLE__
    static constexpr bool macOSHere = true;
#else
    static constexpr bool macOSHere = false;
#endif

    // Whether the words are those of macOS.
    bool macOS = macOSHere;

    constexpr SystemWords() = default;
    constexpr explicit SystemWords(bool onMacOS) : macOS(onMacOS) {}

    // The machine, as in "this Mac", "per Mac", "The Mac seems to be offline": "Mac" or "computer".
    constexpr const char* computer() const { return macOS ? "Mac" : "computer"; }
    // One person's share of the machine: "per Mac user" or "per user account".
    constexpr const char* perUser() const { return macOS ? "per Mac user" : "per user account"; }
    // The command that shows an item in the file manager: "Reveal in Finder" or "Show in File
    // Manager".
    constexpr const char* revealCommand() const { return macOS ? "Reveal in Finder" : "Show in File Manager"; }
    // Where that shows it, as in "Show the file in Finder": "Finder" or "the file manager".
    constexpr const char* fileManager() const { return macOS ? "Finder" : "the file manager"; }
    // Where a tool keeps a login outside its folder: "Keychain entry" or "keyring entry".
    constexpr const char* credentialEntry() const { return macOS ? "Keychain entry" : "keyring entry"; }
    // The terminal that comes with the system, as menus and messages name it: "Terminal" (the
    // app of that name) or "System Terminal" (the terminal the system chose as its default).
    constexpr const char* systemTerminal() const { return macOS ? "Terminal" : "System Terminal"; }
    // The window the status item opens, in a title's capitals: "Popover" or "Panel".
    constexpr const char* panel() const { return macOS ? "Popover" : "Panel"; }
    // Where a copied login command runs, as in "the login in Terminal": the app of that name, or
    // "the terminal" the user pasted it into (there is no one terminal every user has).
    constexpr const char* loginTerminal() const { return macOS ? "Terminal" : "the terminal"; }
    // The same offered as a way in, as in "Log in from Terminal instead": "Terminal" or "a terminal".
    constexpr const char* anyTerminal() const { return macOS ? "Terminal" : "a terminal"; }
    // A login run there, as in "the Terminal login's result": "Terminal login" or "terminal login".
    constexpr const char* terminalLogin() const { return macOS ? "Terminal login" : "terminal login"; }
    // Where a command must be found, in a title's capitals, as in "Not Found in Terminal":
    // "Terminal", or "New Terminals" (the login shell a new terminal starts).
    constexpr const char* newTerminals() const { return macOS ? "Terminal" : "New Terminals"; }
};

}  // namespace zumbrel
