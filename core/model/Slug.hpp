#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/Error.hpp"

namespace zumbrel {

// Profile-name rules: 1 to 32 characters, a lower-case ASCII letter followed by lower-case ASCII
// letters, digits or dashes, not ending with a dash.
struct Slug {
    class Error : public zumbrel::Error {
    public:
        explicit Error(std::string name);
        const std::string& name() const noexcept { return name_; }
        bool operator==(const Error& other) const { return name_ == other.name_; }

    private:
        std::string name_;
    };

    static bool isValid(std::string_view name);
    // Throws Slug::Error when the name is not valid.
    static void validate(std::string_view name);
    // A name derived from free text; not necessarily valid.
    static std::string make(std::string_view text);
    // A valid name suggested by an e-mail address, or none.
    static std::optional<std::string> suggestion(std::string_view email);
};

}  // namespace zumbrel
