#pragma once

#include <QtCore/QList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <optional>
#include <vector>

#include "app/kit/Motion.hpp"
#include "app/model/AccountCard.hpp"
#include "app/platform/ColorScheme.hpp"
#include "app/popover/LaunchButton.hpp"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace zumbrel {

class Avatar;
class PercentText;
class RevealedFraction;

// The bar under the card's big figure: the used share in the provider's colour, fading towards
// its end, and after it, when the account is projected to spend more before the reset, that share
// in drifting stripes. Both grow in like every usage bar (`RevealedFraction`); the stripes drift
// unless the panel's motion is reduced or still. Named "<n> percent used" for assistive technology.
class HeroBar final : public QWidget {
public:
    static constexpr int barHeight = 10;

    HeroBar(double used, double projected, Provider provider, QWidget* parent = nullptr);

    // New values, animated from what is drawn now.
    void setValues(double used, double projected);

    double used() const { return used_; }
    double projected() const { return projected_; }
    // The fractions drawn now.
    double drawnUsed() const { return drawnUsed_; }
    double drawnProjected() const { return drawnProjected_; }
    // Whether the stripes take the clock's frames now.
    bool isDrifting() const { return timeline_.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void makeProjectedReveal(double value);

    Provider provider_;
    double used_;
    double projected_;
    double drawnUsed_ = 0;
    double drawnProjected_ = 0;
    qreal usedOpacity_ = 1;
    qreal projectedOpacity_ = 1;
    qreal offset_ = 0;
    RevealedFraction* usedReveal_;
    RevealedFraction* projectedReveal_ = nullptr;
    motion::Timeline timeline_;
};

// The pin beside the launch button: filled and violet on the pinned account, an outline
// elsewhere; it turns violet under the pointer, and grows and tilts a little on a lively spring
// unless motion is reduced. Pinning and unpinning fill and empty it on a calmer spring (a fade
// under reduced motion). A click pins the account, or clears the pin when it is the pinned one.
class PinToggle final : public QAbstractButton {
public:
    // The springs: the pointer's (response 0.25 seconds, damping fraction 0.6) and the pin's own
    // (0.3 seconds, 0.7).
    static motion::Curve hoverCurve() { return motion::spring(0.25, 0.6); }
    static motion::Curve pinCurve() { return motion::spring(0.3, 0.7); }

    PinToggle(bool isPinned, const ProfileID& profile, QWidget* parent = nullptr);

    bool isPinned() const { return isPinned_; }
    // Pins or unpins the toggle in place, filling or emptying it on the pin's spring.
    void setPinned(bool isPinned);
    bool pinHovered() const { return pinHovered_; }
    // How far the pin has grown and tilted towards its hovered pose, 0 to about 1.
    double hoverProgress() const { return progress_; }
    // How far the pin has gone towards its pinned look, 0 to about 1.
    double pinProgress() const { return pinProgress_; }

    QSize sizeHint() const override { return {22, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setPinHovered(bool hovered);

    void describe();

    bool isPinned_;
    ProfileID profile_;
    bool pinHovered_ = false;
    double progress_ = 0;
    double pinProgress_;
    motion::ClockedAnimation animation_;
    motion::ClockedAnimation pinAnimation_;
};

// The Accounts tab's account in detail: who it is (avatar, id, plan, age of its data, the pin and
// the launch button), how much of its main window is left with the projection to its reset and its
// other windows as tiles, or why there are no numbers; why auto would or would not pick it; and,
// when the last check failed while older numbers are shown, a line saying so. Everything it shows
// comes from `inputs` (see `AccountCard::shown`); everything the user does leaves through `actions`.
//
// New inputs are taken in place: what keeps its place on the card keeps its views, so bars and
// figures animate to their new values and an open menu stays open; only a part that comes, goes
// or changes its kind is made anew.
class ExpandedCard final : public QWidget {
public:
    using Actions = CardActions;

    ExpandedCard(AccountCard::Inputs inputs, CardActions actions, QWidget* parent = nullptr);

    const AccountCard::Inputs& inputs() const { return inputs_; }
    void setInputs(AccountCard::Inputs inputs);
    const AccountCard::Shown& shown() const { return shown_; }

    LaunchButton* launchButton() const { return launchButton_; }
    PinToggle* pinToggle() const { return pinToggle_; }
    // Present only with what shows them.
    HeroBar* heroBar() const { return heroBar_; }
    QAbstractButton* unpinButton() const { return unpinButton_; }
    const QList<QAbstractButton*>& reportLinks() const { return reportLinks_; }

    // The texts written with the time texts: "Resets in 3h 12m"; the reset's clock reading and,
    // with a rate, "3.2%/h", joined by " · "; and a tile's caption.
    static QString resetText(const LimitWindow& window, Time now);
    static QString resetDetail(const LimitWindow& window, std::optional<double> rate, Time now);
    static QString tileCaption(const LimitWindow& window, Time now);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The parts under the identity row, in this order; each has views of its own, and what takes
    // new inputs into them and what colours them.
    enum PartIndex { usagePart, reasonPart, failurePart, partCount };
    struct Part {
        std::vector<QWidget*> views;
        std::vector<std::function<void()>> updaters;
        std::vector<std::function<void(ColorScheme)>> restylers;
        QList<QAbstractButton*> links;
    };
    // Which views each part needs: a part whose shape stays takes new inputs in place.
    struct Shape {
        AccountCard::Shown::Usage usage{};
        std::optional<std::string> hero;  // the hero window's id
        bool resets = false;              // the hero window has a reset time
        bool projection = false;
        std::vector<std::string> tiles;   // the tiles' window ids
        bool reportLink = false;
        std::optional<AccountCard::ReasonLine::Kind> reason;
        bool failure = false;
    };
    static Shape shapeOf(const AccountCard::Shown& shown);
    static bool sameShape(PartIndex part, const Shape& a, const Shape& b);

    QWidget* identityRow();
    void updateIdentity();
    // Makes the part's views anew for `shown_`, in its place.
    void buildPart(PartIndex part);
    QWidget* hero(const LimitWindow& window);
    QWidget* tiles();
    QWidget* tile(std::size_t index);
    PercentText* figure(std::function<double()> used, qreal size, qreal percentSize, qreal percentTop,
                        qreal tracking);
    QWidget* projectionCaption(const AccountCard::Projection& projection);
    QWidget* apiKeyText();
    QWidget* reasonLine(const AccountCard::ReasonLine& reason);
    QWidget* failureLine(const QString& text);
    QAbstractButton* reportLink(bool withToolTip);
    void restyle();

    AccountCard::Inputs inputs_;
    CardActions actions_;
    AccountCard::Shown shown_;
    Shape shape_;
    QVBoxLayout* stack_ = nullptr;
    Avatar* avatar_ = nullptr;
    QHBoxLayout* details_ = nullptr;
    QWidget* planBadge_ = nullptr;
    QLabel* age_ = nullptr;
    Part parts_[partCount];
    // What the part being made registers.
    std::vector<std::function<void()>> updaters_;
    LaunchButton* launchButton_ = nullptr;
    PinToggle* pinToggle_ = nullptr;
    HeroBar* heroBar_ = nullptr;
    QAbstractButton* unpinButton_ = nullptr;
    QList<QAbstractButton*> reportLinks_;
    // What must be told the colour scheme again when it changes.
    std::vector<std::function<void(ColorScheme)>> restylers_;
};

}  // namespace zumbrel
