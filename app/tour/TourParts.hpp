#pragma once

#include <QtGui/QAccessible>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/model/TourAlertsModel.hpp"
#include "app/model/TourInstallModel.hpp"
#include "app/platform/ColorScheme.hpp"
#include "app/tour/PictureKit.hpp"

namespace zumbrel {

// The tour's own colours, by scheme.
struct TourPalette {
    explicit TourPalette(ColorScheme scheme);
    ColorScheme scheme;
    QColor body;      // paragraphs, row subtitles, the footer's left button
    QColor dotDone;   // step dots before the current one
    QColor dotAhead;  // step dots after it
    QColor chipFill;  // the step chip's capsule
    QColor chipText;  // the step chip's name
    QColor code;      // command and path spans
    // Titles: near-white in the dark scheme, black in the light.
    QColor ink() const;
};

// Text made of styled runs, wrapped to the width it is given. The runs are rebuilt for the
// scheme of its environment.
class RunsText final : public QWidget {
public:
    using Runs = std::function<std::vector<picture::Run>(ColorScheme scheme)>;
    RunsText(Runs runs, qreal lineSpacing, QAccessible::Role role = QAccessible::StaticText, QWidget* parent = nullptr);

    void setRuns(Runs runs);
    // The text without its styles.
    QString plainText() const;
    // The colour of the run holding `index`.
    QColor colourAt(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<picture::Run> current() const;
    Runs runs_;
    qreal lineSpacing_;
};

// A capsule button drawn by the tour: no keyboard focus, the whole capsule takes clicks.
class TourButton final : public QAbstractButton {
public:
    struct Look {
        QFont font;
        QColor text;
        QColor fill = Qt::transparent;
        QColor outline = Qt::transparent;
        QColor shadow = Qt::transparent;
        QMarginsF padding;
    };
    using Style = std::function<Look(ColorScheme scheme)>;
    TourButton(Style style, QWidget* parent = nullptr);

    // "→" after the title, 6 apart.
    void setArrow(bool arrow);
    bool hasArrow() const { return arrow_; }
    // The label's opacity: 0.45 for a dimmed button.
    void setLabelOpacity(qreal opacity);
    qreal labelOpacity() const { return labelOpacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    bool arrow_ = false;
    qreal labelOpacity_ = 1;
};

// "1 Accounts of 4": the numbered chip of a step screen.
class StepChip final : public QWidget {
public:
    StepChip(int number, QString name, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    QString name_;
};

// The app's mark in violet, heading an open screen; not read by screen readers.
class TourMark final : public QWidget {
public:
    explicit TourMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The notification permission row of the second screen.
class AlertsRow final : public QWidget {
public:
    explicit AlertsRow(TourAlertsModel& model, QWidget* parent = nullptr);
    // The row's button; hidden while alerts are on.
    TourButton* button() const { return button_; }
    QString title() const;
    QString subtitle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    // What the trailing element takes of the row's width: the button, or the "Alerts on" label.
    qreal trailingWidth() const;
    TourAlertsModel& model_;
    TourButton* button_;
};

// What the last screen says about the command-line link.
class CLIResultLine final : public QWidget {
public:
    explicit CLIResultLine(TourInstallModel::State install, QWidget* parent = nullptr);
    void setInstall(TourInstallModel::State install);
    TourInstallModel::State install() const { return install_; }
    QString title() const;
    std::optional<QString> detail() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<picture::Run> titleRuns(ColorScheme scheme) const;
    std::optional<std::vector<picture::Run>> detailRuns(ColorScheme scheme) const;
    TourInstallModel::State install_;
};

}  // namespace zumbrel
