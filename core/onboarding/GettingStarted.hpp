#pragma once

#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "core/store/JSONDocument.hpp"
#include "core/store/ZumbrelConfig.hpp"
#include "core/store/ZumbrelPaths.hpp"
#include "core/support/Json.hpp"
#include "core/support/Time.hpp"

// Whether a home folder is offered the getting-started tour: once, the first time the app asks
// after it has started. The first caller claims the record in the state document
// "getting-started"; a home without profiles at that moment is a new installation and gets the
// tour, one with profiles gets the record written silently. Any record, whatever its time, keeps
// the tour from being offered unasked again. Nothing else reads or writes the document.
namespace zumbrel::GettingStarted {

// When the record was claimed: {"shownAt": <stored date>}.
struct Record {
    Time shownAt;
    bool operator==(const Record&) const = default;
};

void to_json(Json& j, const Record& record);
void from_json(const Json& j, Record& record);

// What the app does about the tour at start.
class Decision {
public:
    enum class Kind {
        show,          // claimed now, no profiles: open the tour
        recordedOnly,  // claimed now, profiles present: no tour
        showUnsaved,   // no profiles, but the record could not be written: open the tour, say why
        none,          // no tour; with an error when no decision could be recorded
    };

    static Decision show() { return Decision(Kind::show, nullptr); }
    static Decision recordedOnly() { return Decision(Kind::recordedOnly, nullptr); }
    static Decision showUnsaved(std::exception_ptr error) { return Decision(Kind::showUnsaved, std::move(error)); }
    static Decision none(std::exception_ptr error = nullptr) { return Decision(Kind::none, std::move(error)); }

    Kind kind() const noexcept { return kind_; }
    // Whether the tour opens: `show` and `showUnsaved`.
    bool presents() const noexcept { return kind_ == Kind::show || kind_ == Kind::showUnsaved; }
    // The error of `showUnsaved` or `none`; null otherwise, and for `none` without one.
    const std::exception_ptr& error() const noexcept { return error_; }
    // The error's own text (`what()`), when there is an error.
    std::optional<std::string> errorText() const;

private:
    Decision(Kind kind, std::exception_ptr error) : kind_(kind), error_(std::move(error)) {}
    Kind kind_;
    std::exception_ptr error_;
};

using Document = JSONDocument<std::optional<Record>>;
// The first configuration read of the app: the configuration, or what the read threw.
using ConfigRead = std::variant<ZumbrelConfig, std::exception_ptr>;

// The document <home>/state/getting-started.json; a missing file, and a file holding only null,
// read as no record.
Document document(const ZumbrelPaths& paths);

// Claims the record under the document's lock (waiting up to 10 seconds for it) and decides.
// Never throws: every failure is in the decision. A failed configuration read decides `none`
// with its error and touches nothing, so the next start decides afresh.
Decision decide(const ConfigRead& firstConfigRead, const Document& document, Time now);

}  // namespace zumbrel::GettingStarted
