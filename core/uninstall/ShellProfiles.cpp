/*
 * Reads the user's shell start-up files as plain text, to hash them and to tell whether a folder
 * is already put on PATH. For the PATH question, addToPath cuts a file into lines, pathEntries
 * takes one line, commands splits it into words, and the entries found are compared with the
 * spellings the folder could have. Each line is judged alone, so a quote or list left open at a
 * line's end does not carry over to the next. No state is kept between calls, and the files are
 * only read.
 */
#include "core/uninstall/ShellProfiles.hpp"

#include <algorithm>

#include "core/platform/Files.hpp"
#include "core/platform/Sha256.hpp"
#include "core/platform/Unicode.hpp"

namespace zumbrel {

namespace {

// Words that declare variables; an assignment after them still sets the variable.
constexpr std::array<std::string_view, 5> declarers = {"export", "typeset", "declare", "local", "readonly"};

// The non-empty lines of a UTF-8 text, split at every kind of line end: LF, VT, FF, CR, CR LF,
// NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    // Gives 0 past the end of the text, so the look-ahead at one or two bytes further on needs no
    // bounds checks.
    const auto byteAt = [&](size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    // Closes the line that began at start and moves both start and i past the line end. Two line
    // ends in a row leave end equal to start, which is how empty lines drop out.
    const auto endLine = [&](size_t end, size_t next) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = next;
        i = next;
    };
    while (i < text.size()) {
        const unsigned char c = byteAt(i);
        if (c == '\n' || c == '\v' || c == '\f') {
            endLine(i, i + 1);
        } else if (c == '\r') {
            endLine(i, byteAt(i + 1) == '\n' ? i + 2 : i + 1);
        } else if (c == 0xC2 && byteAt(i + 1) == 0x85) {
            endLine(i, i + 2);
        } else if (c == 0xE2 && byteAt(i + 1) == 0x80 && (byteAt(i + 2) == 0xA8 || byteAt(i + 2) == 0xA9)) {
            // The third byte decides: E2 80 A8 and E2 80 A9 end a line, while other characters
            // with the same first two bytes, such as the ellipsis E2 80 A6, stay in it.
            endLine(i, i + 3);
        } else {
            ++i;
        }
    }
    // The last line may have no line end of its own, so it is closed here.
    endLine(text.size(), text.size());
    return lines;
}

// The path with "." and ".." removed and without one trailing "/" (the root stays "/").
std::string standardised(const std::filesystem::path& path) {
    // Works on the text alone: links are not resolved and the path need not exist. "/a/b/../c/"
    // becomes "/a/c/" here and "/a/c" below.
    std::string text = path.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string ShellProfiles::fingerprint(const std::filesystem::path& home) {
    std::string stream;
    for (const auto name : files) {
        stream += name;
        // Before "::" the name means the scope that holds readAll, not the array of file names.
        // The marker byte keeps an empty file (0x01 and nothing more) apart from one that can't be
        // read (0x00), so creating an empty file changes the hash.
        if (const auto contents = files::readAll(home / name)) {
            stream += '\x01';
            stream += *contents;
        } else {
            stream += '\x00';
        }
    }
    return sha256Hex(stream);
}

std::vector<std::vector<std::string>> ShellProfiles::commands(std::string_view line) {
    // Starts with one open command, so back() is valid throughout the loop.
    std::vector<std::vector<std::string>> commands(1);
    std::string word;
    // Kept apart from word being empty, because '' or "" is a real word without characters. Quotes
    // don't end a word either: PATH="$HOME/bin":$PATH comes out as the single word
    // PATH=$HOME/bin:$PATH.
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord) commands.back().push_back(word);
        word.clear();
        inWord = false;
    };

    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            endWord();
            ++i;
        } else if (c == ';' || c == '&' || c == '|') {
            endWord();
            // In "a && b" the second "&" finds the new command still empty and adds no other.
            if (!commands.back().empty()) commands.emplace_back();
            ++i;
        } else if (c == '(' || c == ')') {
            endWord();
            commands.back().emplace_back(1, c);
            ++i;
        } else if (c == '#' && !inWord) {
            break;  // a comment to the end of the line
        } else if (c == '\\') {
            // Escapes the next character; a backslash that ends the line continues it, which a
            // single line cannot show, so it is dropped.
            if (i + 1 < n) {
                word += line[i + 1];
                inWord = true;
            }
            // May step past the end of the line, as may the quote branches; the loop tests i < n
            // before it reads again.
            i += 2;
        } else if (c == '\'') {
            const auto close = line.find('\'', i + 1);
            // A quote that is never closed takes the rest of the line.
            const auto end = close == std::string_view::npos ? n : close;
            word.append(line.substr(i + 1, end - i - 1));
            inWord = true;
            i = end + 1;
        } else if (c == '$' && i + 1 < n && line[i + 1] == '\'') {
            // ANSI-C quotes: a backslash keeps the next character (an escaped quote does not end
            // the text); escapes are not translated.
            inWord = true;
            i += 2;
            while (i < n) {
                const char d = line[i];
                if (d == '\\') {
                    // $'it\'s' gives it's, and $'a\nb' gives anb. A backslash at the very end is
                    // kept here, unlike one outside quotes.
                    word += i + 1 < n ? line[i + 1] : '\\';
                    i += 2;
                } else if (d == '\'') {
                    ++i;
                    break;
                } else {
                    word += d;
                    ++i;
                }
            }
        } else if (c == '"') {
            inWord = true;
            ++i;
            while (i < n) {
                const char d = line[i];
                // Inside double quotes a backslash escapes just these four characters; before
                // others it stays in the word, so "a\b" keeps its backslash.
                if (d == '\\' && i + 1 < n &&
                    (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
                    word += line[i + 1];
                    i += 2;
                } else if (d == '"') {
                    ++i;
                    break;
                } else {
                    word += d;
                    ++i;
                }
            }
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    endWord();

    // A separator at the end, as in "a;", leaves an empty command behind.
    std::erase_if(commands, [](const std::vector<std::string>& command) { return command.empty(); });
    return commands;
}

// Walks each command from its first word and stops at the first one that is neither an assignment,
// a declaring word nor an option. So export PATH="$HOME/bin:$PATH" gives $HOME/bin and $PATH,
// while echo PATH=/x gives nothing.
std::vector<std::string> ShellProfiles::pathEntries(std::string_view line) {
    std::vector<std::string> entries;
    for (const auto& command : commands(line)) {
        for (size_t i = 0; i < command.size(); ++i) {
            const std::string& w = command[i];
            // Cuts the word into name, operator and value: PATH+=/opt/bin has nameEnd 4 and opEnd
            // 6. Without "=" or "+" both are the word's length, which leaves operator and value
            // empty.
            const auto nameEnd = std::min(w.find_first_of("=+"), w.size());
            const auto opEnd = std::min(w.find_first_not_of("+=", nameEnd), w.size());
            const std::string_view name = std::string_view(w).substr(0, nameEnd);
            const std::string_view op = std::string_view(w).substr(nameEnd, opEnd - nameEnd);
            const std::string_view value = std::string_view(w).substr(opEnd);

            if ((name == "PATH" || name == "path") && (op == "=" || op == "+=")) {
                if (name == "PATH") {
                    std::string_view rest = value;
                    while (!rest.empty()) {
                        const auto colon = rest.find(':');
                        const auto piece = rest.substr(0, colon);
                        if (!piece.empty()) entries.emplace_back(piece);
                        // Without this break the loop would never end: npos + 1 wraps to 0 and
                        // remove_prefix would take nothing away.
                        if (colon == std::string_view::npos) break;
                        rest.remove_prefix(colon + 1);
                    }
                    continue;
                }
                // zsh's path array: a plain value, or the words of a parenthesised list.
                if (!value.empty() || i + 1 == command.size() || command[i + 1] != "(") {
                    // Taken whole, since the array form is not split at ":".
                    entries.emplace_back(value);
                    continue;
                }
                // path=(/a /b) arrives as the words "path=", "(", "/a", "/b" and ")", so the list
                // starts two words on.
                for (size_t j = i + 2; j < command.size() && command[j] != ")"; ++j) entries.push_back(command[j]);
                break;
            }
            if (std::find(declarers.begin(), declarers.end(), w) != declarers.end()) continue;
            if (!w.empty() && w.front() == '-') continue;
            if (w.find('=') != std::string::npos) continue;
            break;  // the command's name: what follows are its arguments
        }
    }
    return entries;
}

bool ShellProfiles::addToPath(const std::filesystem::path& folder, const std::filesystem::path& home) {
    const std::string target = standardised(folder);
    const std::string homeText = standardised(home);

    std::vector<std::string> candidates{target};
    // The added "/" keeps /home/anna from counting as inside /home/ann. The rest keeps its leading
    // slash, so /home/ann/.local/bin becomes $HOME/.local/bin.
    if (target.starts_with(homeText + "/")) {
        const std::string rest = target.substr(homeText.size());
        candidates.push_back("$HOME" + rest);
        candidates.push_back("${HOME}" + rest);
        candidates.push_back("~" + rest);
    }

    for (const auto name : files) {
        const auto text = files::readAll(home / name);
        if (!text || !unicode::isValid(*text)) continue;
        for (const auto line : linesOf(*text)) {
            for (auto entry : pathEntries(line)) {
                // Brings the entry to the form standardised() gives the folder; a lone "/" stays.
                if (entry.size() > 1 && entry.back() == '/') entry.pop_back();
                if (std::find(candidates.begin(), candidates.end(), entry) != candidates.end()) return true;
            }
        }
    }
    return false;
}

}  // namespace zumbrel
