#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/platform/ColorScheme.hpp"

namespace zumbrel {

// One line of text shown literally in one of the theme's colours (following the colour scheme of
// its environment), shortened with an ellipsis at `mode`'s place when it is given less width than
// the whole text takes. It asks for the whole text's width and settles for an ellipsis.
class ElidedText final : public QWidget {
public:
    ElidedText(QString text, const QFont& font, std::function<QColor(ColorScheme)> tone, Qt::TextElideMode mode,
               QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setTone(std::function<QColor(ColorScheme)> tone);
    // Shorter forms of the text that keep what matters, tried in order when the whole text does
    // not fit: the first that fits is shown, and when none does, the last, shortened with the
    // ellipsis. Without any the whole text is shortened.
    void setShortForms(QStringList forms);
    // Whether the pointer resting on the line shows the whole text whenever the line shows less of
    // it (a shorter form, or an ellipsis); a tooltip of the line's own comes first. Off unless set.
    void setWholeTextTip(bool on) { wholeTextTip_ = on; }
    // The tooltip the pointer gets now: the line's own, else the whole text as above, else none.
    QString tip() const;
    // Where the line sits across its width: at the leading edge unless told otherwise.
    void setAlignment(Qt::Alignment alignment);
    // The text as it is drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QStringList shortForms_;
    std::function<QColor(ColorScheme)> tone_;
    Qt::TextElideMode mode_;
    Qt::Alignment alignment_ = Qt::AlignLeading;
    bool wholeTextTip_ = false;
};

}  // namespace zumbrel
