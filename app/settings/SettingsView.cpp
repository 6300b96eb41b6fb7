#include "app/settings/SettingsView.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/kit/Environment.hpp"
#include "app/kit/QuitKeys.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/platform/TemplateImage.hpp"

namespace zumbrel {
namespace {

using Section = SettingsView::Section;

// A line one pixel thick in the primary text colour, faint.
class Hairline final : public QWidget {
public:
    explicit Hairline(Qt::Orientation orientation, QWidget* parent = nullptr) : QWidget(parent) {
        if (orientation == Qt::Vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::withOpacity(Theme::primary(environment::colorScheme(this)), 0.06));
    }
};

// The template mark `resource` in `colour`, fitted into `frame`.
void drawSymbol(QPainter& painter, const QString& resource, const QRectF& frame, const QColor& colour) {
    painter.drawImage(frame, templateImage(resource, frame.size(), colour, painter.device()->devicePixelRatioF()));
}

// A button of the sidebar, as wide as the sidebar and drawn only by itself: all of it is the
// button, its empty part included.
class SidebarButton : public QAbstractButton {
public:
    SidebarButton(const QString& title, int height, QWidget* parent = nullptr) : QAbstractButton(parent), height_(height) {
        setText(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override { return {120, height_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int height_;
};

// A section's row: the symbol on its coloured tile and the title, the whole row violet with a
// white title while selected.
class SectionRow final : public SidebarButton {
public:
    explicit SectionRow(Section section, QWidget* parent = nullptr)
        : SidebarButton(SettingsView::title(section), 32, parent), section_(section) {}

    void setSelected(bool selected) {
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            QPainterPath ground;
            ground.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(ground, Theme::violet(scheme));
        }
        const QRectF tileFrame(8, (height() - 20) / 2.0, 20, 20);
        QPainterPath tile;
        tile.addRoundedRect(tileFrame, 5, 5);
        painter.fillPath(tile, selected_ ? Theme::withOpacity(Theme::onFill(scheme), 0.22)
                                         : SettingsView::tile(section_, scheme));
        drawSymbol(painter, SettingsView::symbol(section_), tileFrame.adjusted(4, 4, -4, -4), Theme::onFill(scheme));

        painter.setFont(Theme::font(13, selected_ ? QFont::DemiBold : QFont::Normal));
        painter.setPen(selected_ ? Theme::onFill(scheme) : Theme::primary(scheme));
        const QRect title = rect().adjusted(36, 0, -8, 0);
        painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
    }

private:
    Section section_;
    bool selected_ = false;
};

// The Quit button: the power symbol, "Quit" and the keys that quit.
class QuitButton final : public SidebarButton {
public:
    explicit QuitButton(QWidget* parent = nullptr) : SidebarButton(QStringLiteral("Quit"), 28, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF symbolFrame(8, (height() - 20) / 2.0, 20, 20);
        drawSymbol(painter, QStringLiteral(":/zumbrel/Power.svg"), symbolFrame.adjusted(4.5, 4.5, -4.5, -4.5),
                   Theme::secondary(scheme));

        const QString hint = SettingsView::quitHint();
        painter.setFont(Theme::font(11));
        const int hintWidth = painter.fontMetrics().horizontalAdvance(hint);
        painter.setPen(Theme::tertiary(scheme));
        const QRect hintFrame(width() - 8 - hintWidth, 0, hintWidth, height());
        painter.drawText(hintFrame, Qt::AlignRight | Qt::AlignVCenter, hint);

        painter.setFont(Theme::font(13));
        painter.setPen(Theme::withOpacity(Theme::primary(scheme), 0.85));
        painter.drawText(QRect(36, 0, hintFrame.left() - 36 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The sidebar's ground, a little apart from the window's.
class Sidebar final : public QWidget {
public:
    explicit Sidebar(QWidget* parent = nullptr) : QWidget(parent) { setFixedWidth(SettingsView::sidebarWidth); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::withOpacity(Theme::sidebarGround(environment::colorScheme(this)), 0.92));
    }
};

// A request as the watches compare it: a text that changes with each new request while one is
// present, none while none is.
using RequestKey = std::optional<QString>;

RequestKey keyOf(const std::optional<WindowRequests::AddProfileRequest>& request) {
    // Only its presence counts: a request replacing another one asks for nothing new.
    if (!request) return std::nullopt;
    return QStringLiteral("present");
}

RequestKey keyOf(const std::optional<Project::Registration>& request) {
    if (!request) return std::nullopt;
    return QString::number(request->addedAt.time_since_epoch().count()) + QLatin1Char(' ') +
           QString::fromStdString(request->path);
}

RequestKey keyOf(const std::optional<WindowRequests::CommandLineRequest>& request) {
    if (!request) return std::nullopt;
    return request->id.toString();
}

RequestKey keyOf(bool usageSheetRequested) {
    if (!usageSheetRequested) return std::nullopt;
    return QStringLiteral("requested");
}

struct Watch {
    Section section;
    RequestKey (*current)(const AppModel& model);
};

// The watches, in the order they are taken at the first showing.
const std::array<Watch, 4> watches = {{
    {Section::profiles, [](const AppModel& model) { return keyOf(model.requests().addProfileRequest()); }},
    {Section::projects, [](const AppModel& model) { return keyOf(model.requests().projectPageRequest()); }},
    {Section::commandLine, [](const AppModel& model) { return keyOf(model.requests().commandLineRequest()); }},
    {Section::general, [](const AppModel& model) { return keyOf(model.requests().usageSheetRequested()); }},
}};

}  // namespace

namespace {

// How the sidebar shows a section: its name, title and symbol, and its tile's colour (none: the
// accent or the tertiary grey).
struct SectionLook {
    const char* rawValue;
    const char* title;
    const char* symbol;
    QColor (*tile)(ColorScheme);
};

const SectionLook& look(Section section) {
    static const std::array<SectionLook, 9> looks = {{
        {"general", "General", ":/zumbrel/Gearshape.svg", nullptr},
        {"profiles", "Profiles", ":/zumbrel/PersonCropCircleFill.svg", nullptr},
        {"projects", "Projects", ":/zumbrel/FolderFill.svg", Theme::folder},
        {"launch", "Launch", ":/zumbrel/PlayFill.svg", Theme::launchTile},
        {"notifications", "Notifications", ":/zumbrel/BellFill.svg", Theme::notificationsTile},
        {"menuBar", "Menu Bar", ":/zumbrel/MenubarRectangle.svg", Theme::menuBarTile},
        {"polling", "Polling", ":/zumbrel/ArrowClockwise.svg", Theme::pollingTile},
        {"commandLine", "Command Line", ":/zumbrel/TerminalFill.svg", Theme::commandLineTile},
        {"about", "About", ":/zumbrel/InfoCircle.svg", Theme::aboutTile},
    }};
    return looks[static_cast<std::size_t>(section)];
}

}  // namespace

QString SettingsView::rawValue(Section section) { return QString::fromLatin1(look(section).rawValue); }

QString SettingsView::title(Section section) { return QString::fromLatin1(look(section).title); }

QString SettingsView::symbol(Section section) { return QString::fromLatin1(look(section).symbol); }

QColor SettingsView::tile(Section section, ColorScheme scheme) {
    if (const auto colour = look(section).tile) return colour(scheme);
    return section == Section::profiles ? Theme::violet(scheme) : Theme::tertiary(scheme);
}

QString SettingsView::quitHint() {
    return QuitKeys::sequence().toString(QKeySequence::NativeText);
}

SettingsView::SettingsView(AppModel& model, Panes panes, QWidget* parent)
    : QWidget(parent), quit([] { QCoreApplication::quit(); }), model_(model), panes_(std::move(panes)) {
    setMinimumSize(820, 560);

    // The watches come first, so that they see each request before any pane does; they go by the
    // value each signal carries, which a receiver answering the request at once can't take back.
    connect(&model_.requests(), &WindowRequests::addProfileRequestChanged, this,
            [this](const auto& request) { requestChanged(0, keyOf(request)); });
    connect(&model_.requests(), &WindowRequests::projectPageRequestChanged, this,
            [this](const auto& request) { requestChanged(1, keyOf(request)); });
    connect(&model_.requests(), &WindowRequests::commandLineRequestChanged, this,
            [this](const auto& request) { requestChanged(2, keyOf(request)); });
    connect(&model_.requests(), &WindowRequests::usageSheetRequestedChanged, this,
            [this](bool requested) { requestChanged(3, keyOf(requested)); });

    auto* sidebar = new Sidebar;
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(10, 8, 10, 14);
    column->setSpacing(2);
    for (const Section section : allSections) {
        auto* row = new SectionRow(section);
        row->setSelected(section == section_);
        connect(row, &QAbstractButton::clicked, this, [this, section] { select(section); });
        column->addWidget(row);
        rows_[section] = row;
    }
    column->addStretch(1);
    auto* quitBlock = new QWidget;
    auto* quitColumn = new QVBoxLayout(quitBlock);
    quitColumn->setContentsMargins(0, 0, 0, 0);
    quitColumn->setSpacing(8);
    quitColumn->addWidget(new Hairline(Qt::Horizontal));
    quitButton_ = new QuitButton;
    connect(quitButton_, &QAbstractButton::clicked, this, [this] {
        if (quit) quit();
    });
    quitColumn->addWidget(quitButton_);
    column->addWidget(quitBlock);

    // The keys quit while the settings window is the active one.
    quitShortcut_ = new QShortcut(QuitKeys::sequence(), this);
    quitShortcut_->setContext(Qt::WindowShortcut);
    connect(quitShortcut_, &QShortcut::activated, this, [this] {
        if (quit) quit();
    });

    detail_ = new QWidget;
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    detailLayout_->setSpacing(0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sidebar);
    layout->addWidget(new Hairline(Qt::Vertical));
    layout->addWidget(detail_, 1);
}

SettingsView::~SettingsView() = default;

QAbstractButton* SettingsView::row(Section section) const {
    const auto found = rows_.find(section);
    return found != rows_.end() ? found->second : nullptr;
}

void SettingsView::select(Section section) {
    if (section == section_) return;
    section_ = section;
    for (const auto& [rowSection, row] : rows_) static_cast<SectionRow*>(row)->setSelected(rowSection == section_);
    if (shown_) showPane();
    emit sectionChanged();
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    // The requests pending now are taken in order; the last one decides.
    std::optional<Section> requested;
    for (std::size_t index = 0; index < watches.size(); ++index) {
        lastRequest_[index] = watches[index].current(model_);
        if (lastRequest_[index]) requested = watches[index].section;
    }
    if (requested) select(*requested);
    shown_ = true;
    showPane();
}

void SettingsView::showPane() {
    if (QWidget* old = pane_) {
        // The old pane goes with its dialogs, and hears nothing more of the model meanwhile.
        for (QWidget* child : old->findChildren<QWidget*>())
            if (child->isWindow()) child->hide();
        old->hide();
        detailLayout_->removeWidget(old);
        QObject::disconnect(&model_, nullptr, old, nullptr);
        for (QObject* child : old->findChildren<QObject*>()) QObject::disconnect(&model_, nullptr, child, nullptr);
        old->deleteLater();
    }
    const auto found = panes_.find(section_);
    QWidget* pane = found != panes_.end() && found->second ? found->second(model_, section_ != Section::general) : nullptr;
    if (pane == nullptr) pane = new QWidget;
    detailLayout_->addWidget(pane);
    pane->show();
    pane_ = pane;
}

void SettingsView::requestChanged(std::size_t index, std::optional<QString> request) {
    if (!shown_ || request == lastRequest_[index]) return;
    lastRequest_[index] = std::move(request);
    // Behind requests already waiting, so that the table's order still decides among them.
    if (dialogOpen() || std::any_of(deferred_.begin(), deferred_.end(), [](bool waiting) { return waiting; })) {
        deferred_[index] = true;
        waitForDialogs();
        return;
    }
    if (lastRequest_[index]) select(watches[index].section);
    // Compared from now on with what the model holds: a pane may have answered the request already.
    lastRequest_[index] = watches[index].current(model_);
}

bool SettingsView::dialogOpen() const {
    for (const QWidget* child : window()->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && child->windowModality() != Qt::NonModal) return true;
    return false;
}

void SettingsView::waitForDialogs() {
    bool waiting = false;
    for (QWidget* child : window()->findChildren<QWidget*>()) {
        if (!child->isWindow() || !child->isVisible() || child->windowModality() == Qt::NonModal) continue;
        child->installEventFilter(this);
        connect(child, &QObject::destroyed, this, &SettingsView::takeDeferredSoon, Qt::UniqueConnection);
        waiting = true;
    }
    // No dialog after all (one closing right now): take them on the next turn.
    if (!waiting) takeDeferredSoon();
}

void SettingsView::takeDeferredSoon() {
    // After the dialog's own closing work, which may answer a request itself.
    QTimer::singleShot(0, this, &SettingsView::takeDeferredRequests);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        takeDeferredSoon();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::takeDeferredRequests() {
    if (dialogOpen()) {
        waitForDialogs();
        return;
    }
    std::optional<Section> requested;
    for (std::size_t index = 0; index < watches.size(); ++index) {
        if (!std::exchange(deferred_[index], false)) continue;
        lastRequest_[index] = watches[index].current(model_);
        if (lastRequest_[index]) requested = watches[index].section;
    }
    if (requested) select(*requested);
}

}  // namespace zumbrel
