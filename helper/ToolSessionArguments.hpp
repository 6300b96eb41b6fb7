#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/Provider.hpp"

namespace zumbrel::helper {

// What a tool's own arguments say about the conversation a session holds, so that the launch log
// can refuse to open one conversation twice and a new Claude conversation can be given its id up
// front.
struct ToolSessionArguments {
    // The conversation the arguments open, when they name one: Claude's "--resume <id>" (also
    // "-r <id>" and "--resume=<id>") or "--session-id <id>" ("--session-id" alone when
    // "--fork-session" makes the resumed conversation a new one); Codex's "resume <id>" as its
    // first word. None for anything else, and for an id that is not of a safe form.
    static std::optional<std::string> conversation(Provider provider, const std::vector<std::string>& arguments);

    // Whether a new Claude conversation may be given an id of ours ("--session-id"): not when the
    // arguments already continue, resume or name a conversation, run one of Claude's other
    // commands (mcp, config, update, ...) or only ask for its version or help.
    static bool acceptsSessionID(const std::vector<std::string>& arguments);
};

}  // namespace zumbrel::helper
