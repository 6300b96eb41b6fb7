#include "app/popover/ProjectsTab.hpp"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

#include "app/kit/DashedAddLabel.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Glyph.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/Lock.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/ProviderLogo.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/platform/TemplateImage.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {
namespace {

using Tone = std::function<QColor(ColorScheme)>;

constexpr qreal cardRadius = 12;
// A launch button that can't start anything stays in place, faded.
constexpr qreal disabledOpacity = 0.35;


QString displayName(Provider provider) { return PlainText::text(provider::displayName(provider)); }

Tone atOpacity(QColor (*colour)(ColorScheme), qreal opacity) {
    return [colour, opacity](ColorScheme scheme) { return Theme::withOpacity(colour(scheme), opacity); };
}

// A compiled-in mark in `colour` as a menu item's icon, the same whether the item is enabled or not.
QIcon markIcon(const QString& resource, const QColor& colour, qreal scale) {
    const QPixmap pixmap = QPixmap::fromImage(templateImage(resource, QSizeF(16, 16), colour, scale));
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

// A mark drawn in `size` inside the view's frame, centred.
void drawMark(QPainter& painter, const QWidget& view, const QString& resource, QSizeF size, const QColor& colour) {
    const QRectF frame(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
    painter.drawImage(frame, templateImage(resource, size, colour, view.devicePixelRatioF()));
}

// A button that opens its menu on press and draws nothing of its own: its face is the view it
// holds (which lets the mouse through), and all of the face is the area to press. No indicator.
class MenuButton final : public QToolButton {
public:
    MenuButton(QWidget* face, QMenu* menu, QWidget* parent = nullptr) : QToolButton(parent), face_(face) {
        auto* layout = tightRow(this, 0);
        if (face_ != nullptr) {
            face_->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(face_);
        }
        setMenu(menu);
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QWidget* face_;
};

// The "…" of a section's header, drawn only while `shown` holds; it keeps its place either way.
class MoreFace final : public QWidget {
public:
    explicit MoreFace(std::function<bool()> shown) : shown_(std::move(shown)) { setFixedSize(20, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown_()) return;
        QPainter painter(this);
        // About the width of an 11-pixel bold ellipsis.
        drawMark(painter, *this, QStringLiteral(":/zumbrel/Ellipsis.svg"), QSizeF(12, 3),
                 Theme::tertiary(environment::colorScheme(this)));
    }

private:
    std::function<bool()> shown_;
};

// A tool's badge: a disc in the tool's colour with its logo in white.
class ToolBadge final : public QWidget {
public:
    explicit ToolBadge(Provider provider) : provider_(provider) {
        setFixedSize(18, 18);
        setAccessibleName(displayName(provider));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::provider(provider_, scheme));
        painter.drawEllipse(QRectF(rect()));
        const qreal logo = provider_ == Provider::antigravity ? 9 : 11;
        paintProviderLogo(painter, provider_,
                          QRectF((width() - logo) / 2, (height() - logo) / 2, logo, logo), Theme::onFill(scheme));
    }

private:
    Provider provider_;
};

// The play button of a tool line, faded while it can't start anything.
class LaunchGlyphButton final : public QAbstractButton {
public:
    explicit LaunchGlyphButton(QWidget* parent = nullptr) : QAbstractButton(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1 : disabledOpacity);
        // About the size of a 10-pixel bold play symbol.
        drawMark(painter, *this, QStringLiteral(":/zumbrel/PlayFill.svg"), QSizeF(9, 10.5),
                 Theme::withOpacity(Theme::primary(environment::colorScheme(this)), 0.7));
    }
};

// A full-width rule between two tool lines.
class LineRule final : public QWidget {
public:
    LineRule() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withOpacity(Theme::primary(environment::colorScheme(this)), 0.06));
    }
};

// The card the tool lines sit on: a faint rounded ground with a hairline border.
class LinesCard final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.fillPath(shape, Theme::projectCardGround(scheme));
        // A 0.5-wide border inside the shape.
        QPainterPath border;
        border.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cardRadius - 0.25,
                              cardRadius - 0.25);
        painter.strokePath(border, QPen(Theme::cardEdge(scheme), 0.5));
    }
};

// The padlock of a limited tool, in the tertiary grey.
class LockMark final : public QWidget {
public:
    LockMark() {
        setFixedSize(11, 11);
        setAccessibleName(QStringLiteral("Limited to some accounts"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(LockGlyph(QRectF(rect())), Theme::tertiary(environment::colorScheme(this)));
    }
};

// The text of the entry that opens the project's page to allow more accounts.
QString disallowedTitle(int count) {
    return QStringLiteral("%1 account%2 disallowed · Edit…").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// A menu item's title shows an ampersand as it is, not as the mark of a shortcut.

}  // namespace

// ---- ToolLineView ----------------------------------------------------------------------------

ToolLineView::ToolLineView(ProjectsViewModel::ToolLine line, bool enabled, std::function<void(const Mapping&)> onMap,
                           std::function<void()> onLaunch, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), line_(std::move(line)), onMap_(std::move(onMap)), onLaunch_(std::move(onLaunch)),
      onEdit_(std::move(onEdit)) {
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = tightRow(this, 8);
    layout->addWidget(new ToolBadge(line_.provider), 0, Qt::AlignVCenter);

    mappingMenu_ = new QMenu(this);
    fillMenu();
    mappingButton_ = new MenuButton(makeFace(), mappingMenu_, this);
    mappingButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mappingButton_->setToolTip(
        PlainText::toolTipText(QStringLiteral("Which %1 account this folder uses").arg(displayName(line_.provider))));
    layout->addWidget(mappingButton_, 1, Qt::AlignVCenter);

    launchButton_ = new LaunchGlyphButton(this);
    launchButton_->setAccessibleName(QStringLiteral("Start"));
    launchButton_->setToolTip(
        PlainText::toolTipText(QStringLiteral("Start %1 here in your terminal").arg(displayName(line_.provider))));
    launchButton_->setEnabled(enabled && line_.resolved.has_value());
    connect(launchButton_, &QAbstractButton::clicked, this, [this] {
        if (onLaunch_) onLaunch_();
    });
    layout->addWidget(launchButton_, 0, Qt::AlignVCenter);
}

QWidget* ToolLineView::makeFace() {
    auto* face = new QWidget;
    auto* layout = tightRow(face, 4);
    const QFont font = Theme::font(12);
    if (line_.limited) {
        lock_ = new LockMark;
        layout->addWidget(lock_, 0, Qt::AlignVCenter);
    }
    if (line_.viaAuto) {
        autoText_ = new ElidedText(QStringLiteral("auto →"), font, Theme::secondary, Qt::ElideNone);
        autoText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(autoText_, 0, Qt::AlignVCenter);
    }
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    const bool resolved = line_.resolved.has_value();
    accountText_ = new ElidedText(resolved ? PlainText::text(line_.resolved->rawValue) : QStringLiteral("no eligible account"), bold,
                                  resolved ? Theme::primary : Theme::warning, Qt::ElideMiddle);
    layout->addWidget(accountText_, 0, Qt::AlignVCenter);
    // About the size of an 8-pixel bold chevron.
    layout->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/ChevronDown.svg"), 7, Theme::tertiary), 0,
                      Qt::AlignVCenter);
    layout->addStretch(1);
    return face;
}

void ToolLineView::fillMenu() {
    // The entries shown with a symbol: the checkmark of the stored choice, the padlock of the count.
    QAction* checked = nullptr;
    QAction* edit = nullptr;

    QAction* best = mappingMenu_->addAction(line_.limited ? QStringLiteral("Auto (best of allowed)")
                                                          : QStringLiteral("Auto (best pick)"));
    if (line_.mapping.isAuto()) checked = best;
    connect(best, &QAction::triggered, this, [this] {
        if (onMap_) onMap_(Mapping::makeAuto());
    });
    mappingMenu_->addSeparator();

    const ProfileID* mapped = line_.mapping.profile();
    for (const ProjectsViewModel::Option& option : line_.options) {
        QAction* entry = mappingMenu_->addAction(PlainText::menuTitle(option.id.rawValue + " · " + option.detail));
        if (mapped != nullptr && *mapped == option.id) checked = entry;
        connect(entry, &QAction::triggered, this, [this, id = option.id] {
            if (onMap_) onMap_(Mapping::makeProfile(id));
        });
    }

    if (line_.disallowed >= 1) {
        mappingMenu_->addSeparator();
        edit = mappingMenu_->addAction(disallowedTitle(line_.disallowed));
        connect(edit, &QAction::triggered, this, [this] {
            if (onEdit_) onEdit_();
        });
    }

    // The symbols take the menu's text colour, which follows the desktop's appearance.
    const auto paintSymbols = [menu = mappingMenu_, checked, edit] {
        const QColor ink = menu->palette().color(QPalette::WindowText);
        const qreal scale = menu->devicePixelRatioF();
        if (checked != nullptr) checked->setIcon(markIcon(QStringLiteral(":/zumbrel/Checkmark.svg"), ink, scale));
        if (edit != nullptr) edit->setIcon(LockIcon(ink, scale));
    };
    paintSymbols();
    connect(mappingMenu_, &QMenu::aboutToShow, this, paintSymbols);
}

// ---- ProjectSection --------------------------------------------------------------------------

ProjectSection::ProjectSection(AppModel& model, ProjectsViewModel::Row row, bool previewHover, QWidget* parent)
    : QWidget(parent), model_(model), row_(std::move(row)), previewHover_(previewHover) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(makeHeader());
    column->addWidget(makeCard());
}

QWidget* ProjectSection::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = tightRow(header, 6);

    QFont nameFont = Theme::font(11, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.66);
    name_ = new ElidedText(PlainText::text(row_.name).toUpper(), nameFont, atOpacity(Theme::primary, 0.75), Qt::ElideRight);
    // The name keeps its width before the path does.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(name_, 0, Qt::AlignVCenter);

    const QString shown = row_.exists ? PlainText::text(row_.displayPath) : QStringLiteral("Folder not found · ") + PlainText::text(row_.displayPath);
    path_ = new ElidedText(shown, Theme::font(11), row_.exists ? Theme::tertiary : Theme::warning, Qt::ElideLeft);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setToolTip(PlainText::toolTipText(row_.path));
    layout->addWidget(path_, 1, Qt::AlignVCenter);

    moreMenu_ = new QMenu(this);
    QAction* reveal = moreMenu_->addAction(QLatin1String(SystemWords().revealCommand()));
    reveal->setEnabled(row_.exists);
    connect(reveal, &QAction::triggered, this, [model = &model_, path = row_.path] { model->revealInFinder(path); });
    connect(moreMenu_->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            [model = &model_, path = row_.path] { model->launching().copy(path, "Path copied."); });
    moreMenu_->addSeparator();
    connect(moreMenu_->addAction(QStringLiteral("Remove from Zumbrel")), &QAction::triggered, this,
            [model = &model_, registration = Project::Registration{row_.path, row_.addedAt}] {
                model->removeProject(registration);
            });
    moreButton_ = new MenuButton(new MoreFace([this] { return showsMore(); }), moreMenu_, header);
    moreButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    moreButton_->setAccessibleName(QStringLiteral("More"));
    moreButton_->setToolTip(QStringLiteral("More"));
    layout->addWidget(moreButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ProjectSection::makeCard() {
    card_ = new LinesCard;
    card_->setParent(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    const Project::Registration registration{row_.path, row_.addedAt};
    for (const ProjectsViewModel::ToolLine& line : row_.tools) {
        if (!lines_.empty()) column->addWidget(new LineRule);
        const Provider provider = line.provider;
        auto* view = new ToolLineView(
            line, row_.exists,
            [model = &model_, provider, registration](const Mapping& mapping) {
                model->setMapping(mapping, provider, registration);
            },
            [model = &model_, row = row_, line] { model->launching().launch(row, line); },
            [model = &model_, registration] {
                model->requests().setProjectPageRequest(registration);
                model->requests().openSettingsWindow();
            });
        column->addWidget(view);
        lines_.push_back(view);
    }
    return card_;
}

void ProjectSection::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void ProjectSection::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ProjectSection::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    moreButton_->update();
}

// ---- AddFolderButton -------------------------------------------------------------------------

AddFolderButton::AddFolderButton(std::function<void()> action, QWidget* parent)
    : QWidget(parent), button_(new PlainButton(new DashedAddLabel(QStringLiteral("Add Folder")), this)) {
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setCursor(Qt::PointingHandCursor);
    auto* layout = tightRow(this, 0);
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// ---- ProjectsTab -----------------------------------------------------------------------------

namespace {

// What the tab shows before any folder is registered.
QWidget* makeEmptyState() {
    auto* state = new QWidget;
    auto* column = new QVBoxLayout(state);
    column->setContentsMargins(0, 18, 0, 18);
    column->setSpacing(6);
    column->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/FolderBadgePlus.svg"), 30, Theme::violet), 0,
                      Qt::AlignHCenter);
    const auto label = [](const QString& shown, const QFont& font, Tone tone) {
        auto* view = new ToneLabel(std::move(tone));
        view->setTextFormat(Qt::PlainText);
        view->setText(shown);
        view->setFont(font);
        view->setWordWrap(true);
        view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        return view;
    };
    column->addWidget(label(QStringLiteral("No projects yet"), Theme::font(13, QFont::DemiBold), Theme::primary));
    column->addWidget(label(QStringLiteral("Add a folder to choose which account each tool uses there."),
                            Theme::font(11), Theme::secondary));
    state->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return state;
}

}  // namespace

ProjectsTab::ProjectsTab(AppModel& model, std::optional<std::string> previewHover, QWidget* parent)
    : QWidget(parent), model_(model), previewHover_(std::move(previewHover)), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(8, 4, 8, 2);
    column_->setSpacing(12);
    for (const auto signal : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, signal, this, &ProjectsTab::scheduleRebuild);
    rebuild();
}

void ProjectsTab::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) rebuild();
    });
}

void ProjectsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A folder may have gone (or come back) while the tab was away.
    rebuild();
}

void ProjectsTab::rebuild() {
    rebuildPending_ = false;
    std::vector<ProjectsViewModel::Row> rows = model_.projectRows();
    if (shown_ == rows) return;

    // The old views go on the next turn of the event loop: a rebuild may come from one of their
    // own menus.
    clearLater(*column_);
    emptyState_ = nullptr;
    sections_.clear();

    if (rows.empty()) {
        emptyState_ = makeEmptyState();
        column_->addWidget(emptyState_);
    }
    for (const ProjectsViewModel::Row& row : rows) {
        auto* section = new ProjectSection(model_, row, previewHover_ == row.path, this);
        column_->addWidget(section);
        sections_.push_back(section);
    }
    addFolder_ = new AddFolderButton([model = &model_] { model->chooseProjectFolders(); }, this);
    column_->addWidget(addFolder_);
    column_->addStretch(1);
    shown_ = std::move(rows);
}

}  // namespace zumbrel
