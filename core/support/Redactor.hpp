#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/RealUser.hpp"
#include "core/support/Json.hpp"
#include "core/support/Regex.hpp"

namespace zumbrel {

// Removes secrets and private data from texts before they are stored or sent: credentials,
// e-mail addresses, identifiers and home folders (written as "~"); in free text also private
// paths, folders outside the tools' and Zumbrel's own folders, and project names.
//
// A plain value: each operation is a pure function of its argument and the three lists, never
// fails and may be called from any thread.
class Redactor {
public:
    // Paths in free text that lie in one of these folders are kept: they name tool and Zumbrel
    // files, not the user's.
    static constexpr std::array<std::string_view, 6> ownFolders = {
        "~/.zumbrel", "~/.local/bin", "~/.claude", "~/.codex", "~/.gemini", "~/Library",
    };

    // Lists in any order, duplicates allowed. Homes lose one trailing "/" and are kept when at
    // least two characters remain; private paths are kept from two characters, private terms
    // from four. Each list is de-duplicated and ordered longest first.
    Redactor(std::vector<std::string> homes, std::vector<std::string> privateTerms,
             std::vector<std::string> privatePaths);

    // The real user's home folder, then this process's home folder as the system reports it
    // ($HOME, else the password database). Often the same folder; the constructor drops the
    // duplicate.
    static std::vector<std::string> defaultHomes(const RealUser& user);

    // For text stored or sent as it is: credentials removed and the text cut (Redaction::clean),
    // home folders written as "~", then tokens, e-mail addresses and identifiers replaced.
    std::string text(std::string_view input) const;

    // For text that may name the user's files and projects: everything `text` does, plus private
    // paths and user folders written as "<path>" and project names as "<project>".
    std::string freeText(std::string_view input) const;

    // The same JSON value with every string value (at any depth) passed through `text`; keys,
    // numbers, booleans and nulls are kept.
    Json json(const Json& value) const;

    // The folder name that Claude Code gives a path: every UTF-16 code unit that is not an ASCII
    // letter or digit becomes "-" (/Users/ann/code/app -> -Users-ann-code-app).
    static std::string dashedForm(std::string_view path);

    const std::vector<std::string>& homes() const { return homes_; }
    const std::vector<std::string>& privateTerms() const { return privateTerms_; }
    const std::vector<std::string>& privatePaths() const { return privatePaths_; }

private:
    std::string redact(std::string_view input) const;
    std::string redactFree(std::string_view input) const;

    std::vector<std::string> homes_;
    std::vector<std::string> privateTerms_;
    std::vector<std::string> privatePaths_;
    // One whole-word pattern per private term, in the order of `privateTerms_`.
    std::vector<Regex> termPatterns_;
};

}  // namespace zumbrel
