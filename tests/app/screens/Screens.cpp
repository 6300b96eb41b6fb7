/*
 * Keeps the list of views to draw and the small helpers their builders share. Registration objects
 * at namespace scope append to one list while the program starts, before main reads it through
 * all(), and a repeated or unfit name ends the program right there. captioned() and rows() arrange
 * fixture widgets into one sheet: they take over the widgets passed in and hand back a parentless
 * one for the caller to own.
 */
#include "app/screens/Screens.hpp"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "app/kit/Theme.hpp"

namespace zumbrel::screens {
namespace {

std::vector<Screen>& registry() {
    // A local static is made on first use, so the list exists for the first registration, whatever
    // order the files' initializers run in.
    static std::vector<Screen> screens;
    return screens;
}

}  // namespace

const std::vector<Screen>& all() { return registry(); }

Registration::Registration(const char* name, Build build) {
    const QString text = QString::fromUtf8(name);
    static const QRegularExpression fileName(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    bool taken = false;
    for (const Screen& screen : registry()) taken = taken || screen.name == text;
    if (taken || !fileName.match(text).hasMatch()) {
        std::fprintf(stderr, "screens: \"%s\" is %s\n", name, taken ? "registered twice" : "not a file name");
        std::abort();
    }
    registry().push_back({text, std::move(build)});
}

std::chrono::system_clock::time_point now() {
    return std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9} + std::chrono::minutes{30};
}

std::unique_ptr<QWidget> captioned(std::unique_ptr<QWidget> view, const QString& caption) {
    auto cell = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(cell.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The layout makes the cell the view's parent, so release() leaves it with one owner.
    layout->addWidget(view.release(), 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(10));
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return cell;
}

std::unique_ptr<QWidget> rows(std::vector<std::vector<std::unique_ptr<QWidget>>> cells) {
    auto sheet = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(sheet.get());
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Rows may differ in length; a shorter one leaves its last grid cells empty.
    for (int row = 0; row < static_cast<int>(cells.size()); ++row)
        for (int column = 0; column < static_cast<int>(cells[row].size()); ++column)
            grid->addWidget(cells[row][column].release(), row, column, Qt::AlignCenter);
    return sheet;
}

}  // namespace zumbrel::screens
