// The getting-started tour: every screen in its states, each picture alone, and the pictures' kit.

#include <QtGui/QPainter>

#include <functional>
#include <memory>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/GettingStartedViewModel.hpp"
#include "app/screens/Screens.hpp"
#include "app/tour/GettingStartedView.hpp"
#include "app/tour/PictureKit.hpp"
#include "app/tour/TourParts.hpp"
#include "app/tour/TourPicture.hpp"

namespace zumbrel {
namespace {

using Screen = GettingStartedViewModel::Screen;
using Install = TourInstallModel::State;
using Alerts = TourAlertsModel::State;

// The whole tour window's content on `screen`, its install and alerts rows held in the given
// states; the model goes with the view.
std::unique_ptr<QWidget> tour(Screen screen, Install install, Alerts alerts = Alerts::unknown) {
    // The loop below steps forward with next() from wherever a new model starts, so the screen
    // asked for has to be one that next() reaches. A screen it never reached would keep the loop
    // running forever.
    auto* model = new GettingStartedViewModel(std::make_unique<TourInstallModel>(nullptr, install),
                                              std::make_unique<TourAlertsModel>(TourAlertsModel::Ports{}, alerts, true));
    while (model->screen() != screen) model->next();
    // Made only once the model stands on its screen, so the view is built on that screen and has
    // no change of screen to follow.
    auto view = std::make_unique<GettingStartedView>(*model);
    // The view was handed a plain reference, so the model must last as long as it does. As a child
    // it is deleted by the widget's base destructor, after the view's own members are gone.
    model->setParent(view.get());
    return view;
}

// The result becomes part of a registration's name, so changing a string here renames pictures.
// With no default in the switch, a compiler that checks enum switches can point out a state added
// later.
const char* installName(Install install) {
    switch (install) {
        case Install::checking: return "checking";
        case Install::installed: return "installed";
        case Install::linkedNotFound: return "linked-not-found";
        case Install::notLinked: return "not-linked";
    }
    return "";
}

// Used for two families of names: Screen::keepGoing gives both tour-keep-going-unknown and
// tour-picture-keep-going.
const char* screenName(Screen screen) {
    switch (screen) {
        case Screen::value: return "value";
        case Screen::keepGoing: return "keep-going";
        case Screen::accounts: return "accounts";
        case Screen::projects: return "projects";
        case Screen::terminal: return "terminal";
        case Screen::launch: return "launch";
        case Screen::ready: return "ready";
        case Screen::done: return "done";
    }
    return "";
}

// Registrations made once, by name, for every screen and state.
struct Registrations {
    // Owns the registrations, which therefore last as long as this object.
    std::vector<std::unique_ptr<screens::Registration>> made;
    // Holds the text that c_str() points into, so it must live as long as the registrations and
    // its strings must not move.
    std::vector<std::string> names;

    // The name is stored first and the pointer taken from the stored copy. A pointer into the
    // parameter would dangle as soon as add() returned.
    void add(std::string name, screens::Build build) {
        names.push_back(std::move(name));
        made.push_back(std::make_unique<screens::Registration>(names.back().c_str(), std::move(build)));
    }

    Registrations() {
        // Short strings usually keep their characters inside the string object, so a growing
        // vector would move them and leave earlier c_str() pointers dangling. The loops before the
        // last add 5, 3 and 8 names and the last adds one for each entry of allScreens. Raise the
        // number before the total passes 64.
        names.reserve(64);
        // These screens get one picture each, with the command not linked and the alerts unknown.
        // The screens missing from this list are registered below, once for each state of a row.
        for (const Screen screen : {Screen::value, Screen::accounts, Screen::projects, Screen::terminal, Screen::launch})
            add(std::string("tour-") + screenName(screen), [screen](ColorScheme) { return tour(screen, Install::notLinked); });
        // Only the first element spells out std::pair; the others take their type from it. The
        // state is captured by copy because the list is gone by the time a picture is built.
        for (const auto& [alerts, name] : {std::pair{Alerts::unknown, "unknown"}, {Alerts::allowed, "allowed"},
                                           {Alerts::off, "off"}})
            add(std::string("tour-keep-going-") + name,
                [alerts](ColorScheme) { return tour(Screen::keepGoing, Install::notLinked, alerts); });
        // Two screens times four install states make eight names, such as
        // tour-ready-linked-not-found.
        for (const Screen screen : {Screen::ready, Screen::done})
            for (const Install install : {Install::checking, Install::installed, Install::linkedNotFound, Install::notLinked})
                add(std::string("tour-") + screenName(screen) + "-" + installName(install),
                    [screen, install](ColorScheme) { return tour(screen, install); });
        // Takes its screens from the view model's own list, so a screen added there gets a picture
        // here without an edit, though it still needs a case in screenName().
        for (const Screen screen : GettingStartedViewModel::allScreens)
            add(std::string("tour-picture-") + screenName(screen), [screen](ColorScheme) {
                auto picture = std::make_unique<TourPicture>(screen);
                // No layout is there to ask for a height, so the picture's own rule for a width of
                // 544 is applied by hand.
                picture->setFixedSize(544, picture->heightForWidth(544));
                return std::unique_ptr<QWidget>(std::move(picture));
            });
    }
};

// Constructed during static initialization. The constructor itself makes no widget; it only hands
// over functions that make them.
const Registrations registrations;

// One of the kit's blocks drawn by `paint` in a view of `size`.
class Block final : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const PictureColors&)>;
    // The size is fixed because the paint function draws at coordinates chosen for exactly that
    // area.
    Block(QSize size, Paint paint) : paint_(std::move(paint)) { setFixedSize(size); }

protected:
    // The colors are looked up at each paint from the widget's environment, so one block can be
    // drawn in either scheme. That is why the builds here can ignore their ColorScheme argument.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, PictureColors(environment::colorScheme(this)));
    }

private:
    Paint paint_;
};

std::unique_ptr<QWidget> block(QSize size, Block::Paint paint, const QString& caption) {
    return screens::captioned(std::make_unique<Block>(size, std::move(paint)), caption);
}

const screens::Registration kit("tour-picture-kit", [](ColorScheme) {
    // Each inner vector is one row. The cells are pushed one by one because a unique_ptr can't be
    // copied out of an initializer list.
    std::vector<std::vector<std::unique_ptr<QWidget>>> cells(4);
    cells[0].push_back(screens::captioned(std::make_unique<StepDots>(0), "dots on the first screen"));
    cells[0].push_back(screens::captioned(std::make_unique<StepDots>(7), "dots on the last"));
    cells[0].push_back(screens::captioned(std::make_unique<StepChip>(3, "Terminal"), "a chip"));
    cells[1].push_back(block({96, 28},
                             [](QPainter& p, const PictureColors& colors) {
                                 // Each dot is 28 wide and the step is 34, which leaves gaps of 6.
                                 // The dots start at 0, 34 and 68, and the last ends at 96, the
                                 // block's width.
                                 qreal x = 0;
                                 for (const Provider provider : {Provider::claude, Provider::codex, Provider::antigravity}) {
                                     ProviderDot{provider, 28, colors.scheme}.paint(p, {x, 0});
                                     x += 34;
                                 }
                             },
                             "three provider dots"));
    cells[1].push_back(block({160, 26},
                             [](QPainter& p, const PictureColors& colors) {
                                 // One color for all three, so only the fill differs. The bars are
                                 // 6 high and start at 0, 10 and 20; the last ends at 26, the
                                 // block's height.
                                 const QColor claude = Theme::provider(Provider::claude, colors.scheme);
                                 Meter{0, claude, 6}.paint(p, QRectF(0, 0, 160, 6));
                                 Meter{0.45, claude, 6}.paint(p, QRectF(0, 10, 160, 6));
                                 Meter{1, claude, 6}.paint(p, QRectF(0, 20, 160, 6));
                             },
                             "meters at 0, 0.45 and 1"));
    cells[1].push_back(block({60, 50},
                             [](QPainter& p, const PictureColors&) {
                                 Pointer::paint(p, {0, 0});
                                 // Starts at 22 to stay clear of the pointer on the left. Its
                                 // right edge is 58 and its bottom 48, inside the block's 60 by
                                 // 50.
                                 p.fillPath(PointerShape(QRectF(22, 0, 36, 48)), Qt::black);
                             },
                             "pointer, and its shape doubled"));
    cells[2].push_back(block({200, 18},
                             [](QPainter& p, const PictureColors& colors) {
                                 Breadcrumb{Theme::violet(colors.scheme), QStringLiteral(":/zumbrel/PersonCropCircleFill.svg"),
                                            {QStringLiteral("Settings")}, colors}
                                     .paint(p, {0, 0});
                             },
                             "one crumb"));
    cells[3].push_back(block({300, 18},
                             [](QPainter& p, const PictureColors& colors) {
                                 // This color is written out, not taken from Theme, so it is the
                                 // same in both schemes, while the rest of the crumbs follow
                                 // `colors`.
                                 Breadcrumb{QColor(94, 139, 247), QStringLiteral(":/zumbrel/MenubarRectangle.svg"),
                                            {QStringLiteral("Menu bar"), QStringLiteral("Projects"),
                                             QStringLiteral("+ Add Folder")},
                                            colors}
                                     .paint(p, {0, 0});
                             },
                             "three crumbs"));
    return screens::rows(std::move(cells));
});

}  // namespace
}  // namespace zumbrel
