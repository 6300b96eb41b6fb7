#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "core/model/Provider.hpp"

namespace zumbrel {

// A provider-coloured disc of diameter `size` carrying the tool's logo in white, grey instead of
// the provider colour when `dimmed`, with an optional badge on its bottom-right corner.
//
// The badge overhangs the disc by `overhang` pixels right and down; the widget is that much wider
// and taller than the disc, which sits at its top-left. The refreshing badge's arc turns once per
// 0.9 seconds unless motion is reduced or still. Reads the colour scheme and the motion policy
// from its environment.
class Avatar final : public QWidget {
public:
    enum class Badge { nearLimit, refreshing };

    static constexpr int overhang = 5;

    Avatar(Provider provider, qreal size, bool dimmed = false, std::optional<Badge> badge = std::nullopt,
           QWidget* parent = nullptr);

    // The side of the logo's square on a disc of diameter `size`.
    static qreal logoSize(Provider provider, qreal size);

    // The badge's own view, which carries the refreshing badge's turn; null without a badge.
    QWidget* badgeView() const { return badgeView_; }
    std::optional<Badge> badge() const { return badge_; }
    bool dimmed() const { return dimmed_; }

    void setDimmed(bool dimmed);
    void setBadge(std::optional<Badge> badge);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Provider provider_;
    qreal size_;
    bool dimmed_;
    std::optional<Badge> badge_;
    QWidget* badgeView_ = nullptr;
};

}  // namespace zumbrel
