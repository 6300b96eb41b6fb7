#pragma once

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/Theme.hpp"
#include "core/model/Provider.hpp"

namespace zumbrel::testing {

// The drawing of an account row, for pictures and measurements of what is laid over rows: a
// rounded ground, the account's name and two usage bars in the tool's colour, `inset` pixels left
// free at the leading edge (for an avatar). Counts its repaints.
class SampleRow : public QWidget {
public:
    SampleRow(Provider provider, int width, int inset, QWidget* parent = nullptr)
        : QWidget(parent), provider_(provider), inset_(inset) {
        setFixedSize(width, 46);
    }

    long paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill(scheme));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        painter.setPen(Theme::primary(scheme));
        painter.setFont(Theme::font(13, QFont::DemiBold));
        painter.drawText(QPointF(inset_ + 12, 28), QStringLiteral("claude-work"));
        painter.setPen(Qt::NoPen);
        const QColor colour = Theme::provider(provider_, scheme);
        const qreal barWidth = 104;
        const qreal left = width() - 16 - barWidth;
        for (const auto& [top, used] : {std::pair{16.0, 0.62}, {27.0, 0.35}}) {
            QColor track = colour;
            track.setAlphaF(scheme == ColorScheme::dark ? 0.18f : 0.15f);
            painter.setBrush(track);
            painter.drawRoundedRect(QRectF(left, top, barWidth, 5), 2.5, 2.5);
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(left, top, barWidth * used, 5), 2.5, 2.5);
        }
    }

private:
    Provider provider_;
    int inset_;
};

}  // namespace zumbrel::testing
