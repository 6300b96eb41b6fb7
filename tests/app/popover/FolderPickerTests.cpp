/*
 * Checks the folder choosers by opening them for real and operating the dialog from code. A pick
 * returns a future at once with its panel already on screen; the test attaches a continuation,
 * finds the panel among the top-level windows, accepts, rejects or deletes it, then runs the event
 * loop until the result arrives. Each outcome must resume the caller exactly once and leave no
 * panel visible.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <optional>
#include <vector>

#include "app/popover/FolderPicker.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

// Returns the first visible file dialog, or null. A hidden one does not count, so null after a
// pick means closed, not necessarily deleted.
QFileDialog* openPanel() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog != nullptr && dialog->isVisible()) return dialog;
    return nullptr;
}

// What the caller is resumed with, each time it is.
struct Resumed {
    // A list and not a single value, so a second resumption would show up as a second entry.
    std::vector<std::optional<QString>> with;
};

// The continuation runs in the context's thread and writes through a reference, so resumed has to
// outlive it. The future is a shared handle: the caller's copy can still be waited on.
void follow(QFuture<std::optional<QString>> future, QObject* context, Resumed& resumed) {
    future.then(context, [&resumed](const std::optional<QString>& folder) { resumed.with.push_back(folder); });
}

TEST(FolderPicker, OffersOneFolderInTheStartFolderAndGivesTheOneChosen) {
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(QDir(start.path()).mkdir(QStringLiteral("project")));
    const QString project = QDir(start.path()).filePath(QStringLiteral("project"));

    QObject context;
    Resumed resumed;
    const auto future = FolderPicker::pick(ProfileID("claude-work"), start.path());
    follow(future, &context, resumed);
    QFileDialog* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a folder to start claude-work in."));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Launch"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));  // a new folder can be made
    EXPECT_EQ(panel->windowModality(), Qt::NonModal);
    // Both sides are resolved first, since a temporary folder may be reached through a symbolic
    // link and the plain paths could differ.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(start.path()).canonicalPath());

    panel->selectFile(project);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
    // dialog's own version still runs.
    static_cast<QDialog*>(panel)->accept();  // the Launch button
    ASSERT_TRUE(testing::waitFor(future));
    // The future may finish before its continuation is delivered. The extra time lets that happen
    // and would also catch a second resumption.
    testing::spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(resumed.with.size(), 1u);
    ASSERT_TRUE(resumed.with[0].has_value());
    EXPECT_EQ(QDir(*resumed.with[0]).canonicalPath(), QDir(project).canonicalPath());
    EXPECT_EQ(openPanel(), nullptr);
}

TEST(FolderPicker, ResumesOnceWithNoneWhenCancelledOrGone) {
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "closed by the app");
        QObject context;
        Resumed resumed;
        const auto future = FolderPicker::pick(ProfileID("codex-main"), start.path());
        follow(future, &context, resumed);
        QFileDialog* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        // Deleting the panel stands for its being destroyed without an answer. The future must
        // still finish, with no folder, or the caller would wait forever.
        if (cancelled) panel->reject();
        else delete panel;
        ASSERT_TRUE(testing::waitFor(future));
        testing::spinFor(std::chrono::milliseconds(50));
        ASSERT_EQ(resumed.with.size(), 1u);
        EXPECT_FALSE(resumed.with[0].has_value());
        EXPECT_EQ(openPanel(), nullptr);
    }
}

TEST(FolderPicker, OffersSeveralProjectFoldersAndGivesThoseChosen) {
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(QDir(start.path()).mkdir(QStringLiteral("app")));
    const QString app = QDir(start.path()).filePath(QStringLiteral("app"));

    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "added" : "cancelled");
        // Cancelling is told by an empty list here, where the single pick gives no value.
        std::vector<std::vector<QString>> resumed;
        QObject context;
        auto future = FolderPicker::pickProjects(start.path());
        future.then(&context, [&resumed](const std::vector<QString>& folders) { resumed.push_back(folders); });
        QFileDialog* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose project folders. Each tool starts on auto."));
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Add"));
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(panel->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(panel->windowModality(), Qt::NonModal);
        // Qt has no file mode for several folders, so the mode stays Directory and multiple
        // selection is set on the dialog's item views. Each view must allow it, and the check for
        // an empty list keeps the loop from passing with nothing to test.
        const auto views = panel->findChildren<QAbstractItemView*>();
        ASSERT_FALSE(views.isEmpty());
        for (const auto* view : views) EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);

        if (accepted) {
            panel->selectFile(app);
            static_cast<QDialog*>(panel)->accept();  // the Add button
        } else {
            panel->reject();
        }
        ASSERT_TRUE(testing::waitFor(future));
        testing::spinFor(std::chrono::milliseconds(50));
        ASSERT_EQ(resumed.size(), 1u);
        // The acceptance case expects the one selected folder, compared by resolved path as above.
        if (accepted) {
            ASSERT_EQ(resumed[0].size(), 1u);
            EXPECT_EQ(QDir(resumed[0][0]).canonicalPath(), QDir(app).canonicalPath());
        } else {
            EXPECT_TRUE(resumed[0].empty());
        }
        EXPECT_EQ(openPanel(), nullptr);
    }
}

}  // namespace
}  // namespace zumbrel
