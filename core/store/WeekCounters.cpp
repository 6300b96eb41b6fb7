#include "core/store/WeekCounters.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <limits>

#include "core/platform/Files.hpp"
#include "core/store/FileLock.hpp"
#include "core/store/StateStore.hpp"
#include "core/store/StoreError.hpp"
#include "core/store/UsageSharing.hpp"

namespace zumbrel {

namespace {

WeekCounters::Key keyFor(std::string_view prefix, Provider provider) {
    return {std::string(prefix) + std::string(provider::rawValue(provider))};
}

// a + b, held at the limits of a 64-bit count instead of wrapping.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

WeekCounters::Key WeekCounters::Key::loginStarted(Provider provider) {
    return keyFor("login.started.", provider);
}

WeekCounters::Key WeekCounters::Key::loginFailed(Provider provider) {
    return keyFor("login.failed.", provider);
}

WeekCounters::Key WeekCounters::Key::toolNotFound(Provider provider) {
    return keyFor("toolNotFound.", provider);
}

WeekCounters::Key WeekCounters::Key::uninstallStopped() {
    return {"uninstallStopped"};
}

WeekCounters::Key WeekCounters::Key::launch(Provider provider) {
    return keyFor("launch.", provider);
}

WeekCounters::Key WeekCounters::Key::chosen(Chosen how) {
    return {"chosen." + std::string(WeekCounters::rawValue(how))};
}

WeekCounters::Key WeekCounters::Key::resumePicker() {
    return {"resumePicker"};
}

WeekCounters::Key WeekCounters::Key::switchCommand() {
    return {"switch"};
}

std::string_view WeekCounters::rawValue(Chosen how) {
    return json::enumName(how);
}

std::optional<WeekCounters::Chosen> WeekCounters::chosenFromRawValue(std::string_view text) {
    return json::enumFromName<Chosen>(text);
}

WeekCounters::WeekCounters(const ZumbrelPaths& paths, std::function<bool()> enabled)
    : document_(StateStore(paths).document<Counts>("usage-week", [] { return Counts{}; })),
      enabled_(std::move(enabled)) {}

WeekCounters::WeekCounters(const ZumbrelPaths& paths)
    : WeekCounters(paths, [user = paths.user()] { return UsageSharing::isOn(user); }) {}

void WeekCounters::add(const Key& key, std::int64_t amount) const noexcept {
    try {
        if (!enabled_ || !enabled_()) return;
        document_.update([&](Counts& counts) {
            std::int64_t& count = counts[key.rawValue];
            count = saturatingSum(count, amount);
        });
    } catch (const std::exception&) {
        // Counting is best effort: a count that cannot be stored, whatever stopped it, is dropped
        // without a word.
    }
}

WeekCounters::Counts WeekCounters::read() const noexcept {
    try {
        return document_.read();
    } catch (const StoreError&) {
        // An unreadable or corrupt count file counts nothing yet.
        return {};
    }
}

void WeekCounters::reset() const {
    int lookup = 0;
    if (!files::lstatOf(url(), &lookup) && lookup == ENOENT) return;
    // Under the lock, so that an add which read the counts before the removal cannot write them
    // back after it: it finishes first, and its count goes with the file.
    FileLock::withExclusiveLock(document_.lockURL, FileLock::defaultTimeout, [&] {
        if (::unlink(url().c_str()) != 0 && errno != ENOENT) throw FileSystemError("remove", url(), errno);
    });
}

}  // namespace zumbrel
