#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zumbrel {

namespace bundle_layout {

// The parts joined with "/" into a constant of its own, so that a path inside the bundle is
// spelled only by its parts.
template <const std::string_view&... parts>
inline constexpr auto joinedChars = [] {
    std::array<char, (parts.size() + ...) + sizeof...(parts) - 1> joined{};
    std::size_t at = 0;
    for (const std::string_view part : {parts...}) {
        if (at != 0) joined[at++] = '/';
        for (const char c : part) joined[at++] = c;
    }
    return joined;
}();

template <const std::string_view&... parts>
inline constexpr std::string_view joined{joinedChars<parts...>.data(), joinedChars<parts...>.size()};

}  // namespace bundle_layout

// The shape of Zumbrel's application bundle, the same on every system:
//
//   Zumbrel.app/Contents/MacOS/Zumbrel      the app
//   Zumbrel.app/Contents/Helpers/zumbrel    the command-line helper
//
// The build tree lays it out, `make install` copies it whole to ~/Applications/Zumbrel.app, and
// the app, the helper, the command-line link and the uninstall find each other by it. The build
// spells the same shape once more, where it has to (ZUMBREL_BUNDLE_DIR in the top CMakeLists.txt
// and BUNDLE in the Makefile); a test holds the built bundle to this one.
struct BundleLayout {
    // The bundle's folder name, and the ending every bundle's name has.
    static constexpr std::string_view bundleName = "Zumbrel.app";
    static constexpr std::string_view bundleExtension = ".app";
    static constexpr std::string_view contentsFolder = "Contents";
    // The app's folder inside Contents and its file name.
    static constexpr std::string_view appFolder = "MacOS";
    static constexpr std::string_view appName = "Zumbrel";
    // The helper's folder inside Contents and its file name.
    static constexpr std::string_view helperFolder = "Helpers";
    static constexpr std::string_view helperName = "zumbrel";
    // How the path of a helper inside any bundle ends.
    static constexpr std::string_view helperSuffix =
        bundle_layout::joined<bundleExtension, contentsFolder, helperFolder, helperName>;
    // The folder of the home folder that installed bundles go in.
    static constexpr std::string_view applicationsFolder = "Applications";

    // <bundle>/Contents/MacOS/Zumbrel
    static std::filesystem::path app(const std::filesystem::path& bundle);
    // <bundle>/Contents/Helpers/zumbrel
    static std::filesystem::path helper(const std::filesystem::path& bundle);
    // The helper of the bundle whose app runs from `appDirectory` (<bundle>/Contents/MacOS), with
    // "." and ".." taken out as text.
    static std::filesystem::path helperBesideApp(const std::filesystem::path& appDirectory);
    // The bundle of a helper at <name>.app/Contents/Helpers/<helper> (any bundle and helper name);
    // none for a helper anywhere else. Names compare exactly, case included.
    static std::optional<std::filesystem::path> bundleOfHelper(const std::filesystem::path& helper);
    // <home>/Applications
    static std::filesystem::path applications(const std::filesystem::path& home);
    // Where an installed bundle lives: <home>/Applications/Zumbrel.app.
    static std::filesystem::path installed(const std::filesystem::path& home);
};

}  // namespace zumbrel
