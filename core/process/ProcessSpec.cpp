/*
 * Hashes a spec by folding its fields one after another into a running value, so their order
 * counts.
 */
#include "core/process/ProcessSpec.hpp"

#include <functional>

size_t std::hash<zumbrel::ProcessSpec>::operator()(const zumbrel::ProcessSpec& spec) const noexcept {
    const std::hash<std::string> text;
    size_t h = text(spec.executable.native());
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // The counts mark where each list ends: arguments "a", "b" mix 2, a, b, 0, while a variable
    // a=b mixes 0, 1, a, b.
    mix(spec.arguments.size());
    for (const auto& argument : spec.arguments) mix(text(argument));
    mix(spec.environment.size());
    for (const auto& [name, value] : spec.environment) {
        mix(text(name));
        mix(text(value));
    }
    mix(spec.currentDirectory ? text(spec.currentDirectory->native()) : 0x51);
    mix(std::hash<long long>{}(spec.timeout.count()));
    mix(spec.stdin ? text(*spec.stdin) : 0x17);
    mix(spec.mergeErrorLines ? 0x3b : 0x29);
    return h;
}
