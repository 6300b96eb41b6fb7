/*
 * Pins the folder shape of an app bundle: where the app and its helper lie inside it, and how to
 * get from the app's folder to the helper or from a helper back to its bundle. The first two tests
 * work on made-up paths as plain text, while the last applies the same functions to the bundle
 * that the build made and looks at the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/BundleLayout.hpp"

namespace zumbrel {
namespace {

namespace fs = std::filesystem;

TEST(BundleLayout, WhereTheAppAndTheHelperAreInsideABundle) {
    const fs::path bundle = "/home/ann/Applications/Zumbrel.app";
    EXPECT_EQ(BundleLayout::app(bundle), fs::path("/home/ann/Applications/Zumbrel.app/Contents/MacOS/Zumbrel"));
    EXPECT_EQ(BundleLayout::helper(bundle), fs::path("/home/ann/Applications/Zumbrel.app/Contents/Helpers/zumbrel"));
    EXPECT_EQ(BundleLayout::installed("/home/ann"), bundle);
    EXPECT_TRUE(BundleLayout::helper(bundle).string().ends_with(BundleLayout::helperSuffix));
    // The running app finds its helper from its own folder.
    EXPECT_EQ(BundleLayout::helperBesideApp(BundleLayout::app(bundle).parent_path()), BundleLayout::helper(bundle));
    // The "." step and the trailing slash are dropped before MacOS is exchanged for Helpers.
    EXPECT_EQ(BundleLayout::helperBesideApp("/opt/./Zumbrel.app/Contents/MacOS/"),
              fs::path("/opt/Zumbrel.app/Contents/Helpers/zumbrel"));
}

TEST(BundleLayout, TheBundleOfAHelper) {
    struct Case {
        const char* helper;
        std::optional<fs::path> bundle;
    };
    // The bundle may have another name and the helper a suffix, as in Other.app with zumbrel-old.
    // The rest is strict: App or contents in the wrong case, the app's own path, a trailing slash
    // and a Helpers folder outside a bundle all give nothing.
    const std::vector<Case> cases = {
        {"/home/ann/Applications/Zumbrel.app/Contents/Helpers/zumbrel", "/home/ann/Applications/Zumbrel.app"},
        {"/opt/Other.app/Contents/Helpers/zumbrel-old", "/opt/Other.app"},
        {"/usr/local/bin/zumbrel", std::nullopt},
        {"/x/Zumbrel.App/Contents/Helpers/zumbrel", std::nullopt},
        {"/x/Zumbrel.app/contents/Helpers/zumbrel", std::nullopt},
        {"/x/Zumbrel.app/Contents/MacOS/Zumbrel", std::nullopt},
        {"/x/Zumbrel.app/Contents/Helpers/zumbrel/", std::nullopt},
        {"/work/build/Helpers/zumbrel", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helper);
        EXPECT_EQ(BundleLayout::bundleOfHelper(c.helper), c.bundle);
    }
}

// The build lays the bundle out with its own spelling of the same shape.
TEST(BundleLayout, TheBuiltBundleHasThisShape) {
    const fs::path built = ZUMBREL_BUILT_BUNDLE;
    EXPECT_EQ(built.filename(), BundleLayout::bundleName);
    EXPECT_TRUE(fs::is_regular_file(BundleLayout::app(built))) << BundleLayout::app(built);
    EXPECT_TRUE(fs::is_regular_file(BundleLayout::helper(built))) << BundleLayout::helper(built);
    // Going to the helper and back has to give the path it started from.
    EXPECT_EQ(BundleLayout::bundleOfHelper(BundleLayout::helper(built)), built);
}

}  // namespace
}  // namespace zumbrel
