/*
 * Stacks two labels in a column and sets it between two widgets of the caller's, which become the
 * row's children through the layout.
 */
#include "app/kit/MarkedRow.hpp"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/kit/Layouts.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"

namespace zumbrel {

MarkedRow::MarkedRow(QWidget* mark, const QString& title, const QString& detail, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    title_ = plainLabel(title, Theme::font(13, QFont::DemiBold), Theme::primary);
    detail_ = plainLabel(detail, Theme::font(11), Theme::secondary);
    detail_->setWordWrap(true);

    auto* line = tightRow(this, Spacing::rowItems);
    // Comes after tightRow, which has just set the margins to zero.
    line->setContentsMargins(Insets::row);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(Spacing::titleDetail);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    line->addWidget(mark, 0, Qt::AlignVCenter);
    // Only this column stretches; the widgets on either side have stretch 0.
    line->addLayout(texts, 1);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
}

}  // namespace zumbrel
