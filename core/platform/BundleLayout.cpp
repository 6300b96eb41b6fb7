/*
 * Builds and takes apart bundle paths purely as text, without checking that anything exists on
 * disk.
 */
#include "core/platform/BundleLayout.hpp"

namespace zumbrel {

namespace fs = std::filesystem;

fs::path BundleLayout::app(const fs::path& bundle) {
    return bundle / contentsFolder / appFolder / appName;
}

fs::path BundleLayout::helper(const fs::path& bundle) {
    return bundle / contentsFolder / helperFolder / helperName;
}

fs::path BundleLayout::helperBesideApp(const fs::path& appDirectory) {
    // The ".." is folded away in the text, so symbolic links are not followed: from /b/c/a the
    // result starts at /b/c.
    return (appDirectory / ".." / helperFolder / helperName).lexically_normal();
}

std::optional<fs::path> BundleLayout::bundleOfHelper(const fs::path& helper) {
    const fs::path helpers = helper.parent_path();
    const fs::path contents = helpers.parent_path();
    const fs::path bundle = contents.parent_path();
    // Both folder names and the bundle's extension must match, but the helper's own file name is
    // not compared.
    if (helpers.filename() != helperFolder || contents.filename() != contentsFolder ||
        bundle.extension() != bundleExtension)
        return std::nullopt;
    return bundle;
}

fs::path BundleLayout::applications(const fs::path& home) {
    return home / applicationsFolder;
}

fs::path BundleLayout::installed(const fs::path& home) {
    return applications(home) / bundleName;
}

}  // namespace zumbrel
