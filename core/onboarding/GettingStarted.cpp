/*
 * Turns one claim on a stored record into the decision whether the tour opens at start. decide()
 * stops at a failed configuration read, then claims the record, and the outcome, claimed, already
 * present or failed, picks the kind. Errors travel inside the Decision as exception pointers and
 * become text only in errorText().
 */
#include "core/onboarding/GettingStarted.hpp"

#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"

namespace zumbrel::GettingStarted {

void to_json(Json& j, const Record& record) {
    j = Json::object();
    json::put(j, "shownAt", record.shownAt);
}

void from_json(const Json& j, Record& record) { record.shownAt = json::required<Time>(j, "shownAt"); }

std::optional<std::string> Decision::errorText() const {
    if (!error_) return std::nullopt;
    // An exception pointer can be looked into only by rethrowing it; the last handler covers
    // thrown values that are not standard exceptions.
    try {
        std::rethrow_exception(error_);
    } catch (const std::exception& thrown) {
        return std::string(thrown.what());
    } catch (...) {
        return std::string("Unknown error");
    }
}

Document document(const ZumbrelPaths& paths) {
    return StateStore(paths).document<std::optional<Record>>("getting-started",
                                                             [] { return std::optional<Record>(); });
}

Decision decide(const ConfigRead& firstConfigRead, const Document& document, Time now) {
    if (const auto* failed = std::get_if<std::exception_ptr>(&firstConfigRead)) return Decision::none(*failed);
    const bool noProfiles = std::get<ZumbrelConfig>(firstConfigRead).profiles.empty();

    const auto claim = document.claimIfAbsent([now] { return std::optional<Record>(Record{now}); });
    if (claim.isClaimed()) return noProfiles ? Decision::show() : Decision::recordedOnly();
    if (const auto* present = claim.presentValue()) {
        // A file holding only null counts as present but carries no record, so it is reported as
        // corrupt instead of being claimed.
        if (*present) return Decision::none();
        return Decision::none(
            std::make_exception_ptr(StoreError::corrupt(document.url.string(), "no shownAt", false)));
    }
    const auto* failure = claim.failure();
    using Stage = Document::Claim::Stage;
    if (failure->stage == Stage::save && noProfiles) return Decision::showUnsaved(failure->error);
    return Decision::none(failure->error);
}

}  // namespace zumbrel::GettingStarted
