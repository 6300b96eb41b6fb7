#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/QuitKeys.hpp"
#include "app/support/EventLoop.hpp"

namespace zumbrel {
namespace {

using testing::spinUntil;

// A key pressed and let go with the focus on `target`, as the window system hands it over.
void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &up);
}

// A window of the app as the keys find it: a text field with the focus, in a top-level window or
// in a dialog over one.
struct Scene {
    std::unique_ptr<QWidget> owner;
    QWidget* focus = nullptr;
};

QLineEdit* fieldIn(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    return field;
}

Scene plainWindow() {
    Scene scene{std::make_unique<QWidget>()};
    scene.focus = fieldIn(scene.owner.get());
    scene.owner->show();
    return scene;
}

// A sheet: a window-modal dialog over a window, as the app's sheets open.
Scene windowModalSheet() {
    Scene scene{std::make_unique<QWidget>()};
    scene.owner->show();
    auto* sheet = new QDialog(scene.owner.get());
    scene.focus = fieldIn(sheet);
    sheet->open();
    return scene;
}

// A dialog that blocks every other window of the app.
Scene applicationModalDialog() {
    Scene scene{std::make_unique<QWidget>()};
    scene.owner->show();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zumbrel"), QStringLiteral("Sure?"),
                                QMessageBox::Ok | QMessageBox::Cancel, scene.owner.get());
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    scene.focus = box->button(QMessageBox::Cancel);
    return scene;
}

// A menu open over a window (the tray's context menu, a launch menu).
Scene openMenu() {
    Scene scene{std::make_unique<QWidget>()};
    scene.owner->show();
    auto* menu = new QMenu(scene.owner.get());
    menu->addAction(QStringLiteral("Refresh Now"));
    menu->popup(QPoint(10, 10));
    scene.focus = menu;
    return scene;
}

TEST(QuitKeysTest, TheKeysQuitOnceFromEveryKindOfWindow) {
    struct Case {
        const char* name;
        std::function<Scene()> make;
    };
    const std::vector<Case> cases = {
        {"a window", plainWindow},
        {"a window-modal sheet", windowModalSheet},
        {"an application-modal dialog", applicationModalDialog},
        {"an open menu", openMenu},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        int quits = 0;
        QuitKeys keys([&quits] { ++quits; });
        Scene scene = each.make();
        scene.focus->activateWindow();
        scene.focus->setFocus();
        ASSERT_TRUE(spinUntil([&] { return scene.focus->isVisible(); }));
        press(scene.focus, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
        EXPECT_EQ(quits, 1);
        if (auto* field = qobject_cast<QLineEdit*>(scene.focus)) {
            EXPECT_EQ(field->text(), QString());
        }
    }
}

TEST(QuitKeysTest, OtherKeysGoOnToTheWindow) {
    int quits = 0;
    QuitKeys keys([&quits] { ++quits; });
    Scene scene = plainWindow();
    auto* field = static_cast<QLineEdit*>(scene.focus);
    field->setFocus();
    press(field, Qt::Key_Q, {}, QStringLiteral("q"));
    press(field, Qt::Key_Q, Qt::ShiftModifier, QStringLiteral("Q"));
    press(field, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    press(field, Qt::Key_Q, Qt::AltModifier);
    press(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(field->text(), QStringLiteral("qQ"));
}

}  // namespace
}  // namespace zumbrel
