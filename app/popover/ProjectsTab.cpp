/*
 * Shows the registered project folders, each with the account each tool uses there, and turns
 * presses into calls on the app model. The tab fetches the rows and compares them with those on
 * screen; if they differ, it updates a keyed list of sections, and each section updates a keyed
 * list of tool lines. Rows go down by value through `setRow` and `setLine`, which return early
 * when nothing changed. Actions come back up through callbacks that read the section's row when
 * they run, so a view kept across updates acts on current data. Constructors build the widgets
 * first and fill them last, since filling touches every part.
 */
#include "app/popover/ProjectsTab.hpp"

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


// The parameter and the namespace share a name. Before `::` the compiler considers only namespaces
// and types, so the call still reaches the namespace's function.
QString displayName(Provider provider) { return PlainText::text(provider::displayName(provider)); }

// The opacity is applied each time the tone is asked for a colour, not once here, so the result
// follows a change of scheme.
Tone atOpacity(QColor (*colour)(ColorScheme), qreal opacity) {
    return [colour, opacity](ColorScheme scheme) { return Theme::withOpacity(colour(scheme), opacity); };
}

// A compiled-in mark in `colour` as a menu item's icon, the same whether the item is enabled or not.
QIcon markIcon(const QString& resource, const QColor& colour, qreal scale) {
    const QPixmap pixmap = QPixmap::fromImage(templateImage(resource, QSizeF(16, 16), colour, scale));
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a pixmap of its own for the disabled state, the icon would get one the style derives
    // by greying the normal one.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

// A mark drawn in `size` inside the view's frame, centred.
void drawMark(QPainter& painter, const QWidget& view, const QString& resource, QSizeF size, const QColor& colour) {
    // The sizes are real numbers, so halves are kept: a mark 12 by 3 in a view 20 by 14 starts at
    // (4, 5.5).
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
        // With this mode a press only opens the menu; the button has no action of its own to
        // trigger.
        setPopupMode(QToolButton::InstantPopup);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }

    // The base class would work out a size from its text and icon, and this button has neither.
    // The layout's size is that of the face.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    // Lets the button shrink as far as its face can, which is what allows a long account name to
    // be elided in a narrow line.
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // Left empty so that the base class draws no frame or menu arrow. The face is a child widget
    // and paints itself.
    void paintEvent(QPaintEvent*) override {}

private:
    QWidget* face_;
};

// The "…" of a section's header, drawn only while `shown` holds; it keeps its place either way.
class MoreFace final : public QWidget {
public:
    // `shown` is asked at each paint, and nothing here notices when its answer changes. Whoever
    // changes it must call `update()` on this view or on the button around it.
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
        // One logo is drawn smaller than the rest. In the 18-wide disc a logo of 11 leaves 3.5 on
        // each side, one of 9 leaves 4.5.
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
        // The painter's opacity multiplies with the 0.7 given to the colour below: a disabled
        // button shows its mark at 0.35 × 0.7, about a quarter of the primary tone.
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
        // A stroke is centred on its path, so half its width, 0.25, would fall outside the card
        // and be cut off. Moving the path in by 0.25 keeps it whole, and the radius shrinks by the
        // same amount, to 11.75, so the curves stay parallel.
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
    // Gives "1 account disallowed" for 1 and "3 accounts disallowed" for 3. Callers pass at least
    // 1, as the entry exists only then.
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
    // The symbols take the menu's text colour, which follows the desktop's appearance.
    connect(mappingMenu_, &QMenu::aboutToShow, this, &ToolLineView::paintSymbols);
    // `makeFace` also sets `lock_`, `autoText_` and `accountText_`, which `showLine` writes to, so
    // it has to run before the first `showLine`.
    mappingButton_ = new MenuButton(makeFace(), mappingMenu_, this);
    mappingButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mappingButton_->setToolTip(
        PlainText::toolTipText(QStringLiteral("Which %1 account this folder uses").arg(displayName(line_.provider))));
    layout->addWidget(mappingButton_, 1, Qt::AlignVCenter);

    launchButton_ = new LaunchGlyphButton(this);
    launchButton_->setAccessibleName(QStringLiteral("Start"));
    launchButton_->setToolTip(
        PlainText::toolTipText(QStringLiteral("Start %1 here in your terminal").arg(displayName(line_.provider))));
    connect(launchButton_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty `std::function` throws, so a callback that was not given makes the
        // press do nothing. The menu's callbacks are guarded in the same way.
        if (onLaunch_) onLaunch_();
    });
    layout->addWidget(launchButton_, 0, Qt::AlignVCenter);
    // Comes last because it needs the face's parts, the menu and the launch button. It is called
    // directly, since `setLine` would compare `line_` with itself and could return without filling
    // anything.
    showLine(enabled);
}

void ToolLineView::setLine(ProjectsViewModel::ToolLine line, bool enabled) {
    // The whole tab is updated when any row changes, so most calls can bring the same line again;
    // this leaves its texts and menu untouched.
    if (line == line_ && enabled == enabled_) return;
    line_ = std::move(line);
    showLine(enabled);
}

// The face's parts are all made once; those the line doesn't call for are hidden.
QWidget* ToolLineView::makeFace() {
    // Has no parent yet: the menu button's layout adopts it, and with it the parts added below.
    auto* face = new QWidget;
    auto* layout = tightRow(face, 4);
    const QFont font = Theme::font(12);
    lock_ = new LockMark;
    layout->addWidget(lock_, 0, Qt::AlignVCenter);
    // This text is never elided and keeps its fixed width, so when space runs short it is the
    // account's name that gives way.
    autoText_ = new ElidedText(QStringLiteral("auto →"), font, Theme::secondary, Qt::ElideNone);
    autoText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(autoText_, 0, Qt::AlignVCenter);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    // Eliding in the middle keeps both ends of the name readable, which helps to tell apart
    // accounts that begin alike.
    accountText_ = new ElidedText(QString(), bold, Theme::primary, Qt::ElideMiddle);
    layout->addWidget(accountText_, 0, Qt::AlignVCenter);
    // About the size of an 8-pixel bold chevron.
    layout->addWidget(Glyph::mark(QStringLiteral(":/zumbrel/ChevronDown.svg"), 7, Theme::tertiary), 0,
                      Qt::AlignVCenter);
    // Takes up the spare width, so the chevron stays right behind the name instead of moving to
    // the far edge. The empty part still belongs to the button and opens the menu.
    layout->addStretch(1);
    return face;
}

void ToolLineView::showLine(bool enabled) {
    // Keeps the flag as it was given, not the launch button's final state, so that `setLine`
    // compares like with like.
    enabled_ = enabled;
    lock_->setVisible(line_.limited);
    autoText_->setVisible(line_.viaAuto);
    const bool resolved = line_.resolved.has_value();
    accountText_->setText(resolved ? PlainText::text(line_.resolved->rawValue) : QStringLiteral("no eligible account"));
    accountText_->setTone(resolved ? Theme::primary : Theme::warning);
    // Starting needs both the caller's permission and an account. The mapping button stays usable
    // either way, so another account can be chosen when none is eligible.
    launchButton_->setEnabled(enabled && resolved);
    fillMenu();
}

// The entries are made again only when the accounts offered change; otherwise they keep their
// places and take the new texts, so an open menu stays as it is under the pointer.
void ToolLineView::fillMenu() {
    // The ids are compared in order, so accounts that merely swap places also cause new entries.
    std::vector<ProfileID> ids;
    for (const ProjectsViewModel::Option& option : line_.options) ids.push_back(option.id);
    const bool counted = line_.disallowed >= 1;
    // The edit entry's presence counts too, but not its number: going from 2 disallowed to 3 only
    // changes a text, while going from 2 to 0 makes the menu again.
    if (autoEntry_ == nullptr || ids != menuIds_ || counted != (editEntry_ != nullptr)) {
        // Clearing deletes the actions the menu owns, and their connections with them. Each stored
        // pointer to an entry is stale from here on, so all of them are replaced before this block
        // ends.
        mappingMenu_->clear();
        optionEntries_.clear();
        autoEntry_ = mappingMenu_->addAction(QString());
        connect(autoEntry_, &QAction::triggered, this, [this] {
            if (onMap_) onMap_(Mapping::makeAuto());
        });
        mappingMenu_->addSeparator();
        for (const ProfileID& id : ids) {
            QAction* entry = mappingMenu_->addAction(QString());
            // The id is captured by value because the vector it is read from does not outlive this
            // call, while the entry does.
            connect(entry, &QAction::triggered, this, [this, id] {
                if (onMap_) onMap_(Mapping::makeProfile(id));
            });
            optionEntries_.push_back(entry);
        }
        // Has to be reset even when no edit entry follows, as the test above takes a non-null
        // pointer to mean that the menu has one.
        editEntry_ = nullptr;
        if (counted) {
            mappingMenu_->addSeparator();
            editEntry_ = mappingMenu_->addAction(QString());
            connect(editEntry_, &QAction::triggered, this, [this] {
                if (onEdit_) onEdit_();
            });
        }
        // Moved only after the loop has read it. From here `menuIds_` and `optionEntries_` run in
        // parallel, one id for each entry.
        menuIds_ = std::move(ids);
    }
    autoEntry_->setText(line_.limited ? QStringLiteral("Auto (best of allowed)") : QStringLiteral("Auto (best pick)"));
    // Indexing the options is valid in both cases: the entries were either just made from them or
    // kept because the ids, and so their number and order, are the same.
    for (std::size_t i = 0; i < optionEntries_.size(); ++i) {
        const ProjectsViewModel::Option& option = line_.options[i];
        optionEntries_[i]->setText(PlainText::menuTitle(option.id.rawValue + " · " + option.detail));
    }
    if (editEntry_ != nullptr) editEntry_->setText(disallowedTitle(line_.disallowed));
    // Needed even when the entries were kept, since the stored choice may have moved from one to
    // another and the checkmark has to follow.
    paintSymbols();
}

// The entries shown with a symbol: the checkmark of the stored choice, the padlock of the count.
void ToolLineView::paintSymbols() {
    const QColor ink = mappingMenu_->palette().color(QPalette::WindowText);
    const qreal scale = mappingMenu_->devicePixelRatioF();
    // Null when the mapping names no account, hence the test before it is read. If the named
    // account is not among the options, no entry gets the checkmark.
    const ProfileID* mapped = line_.mapping.profile();
    const QIcon checkmark = markIcon(QStringLiteral(":/zumbrel/Checkmark.svg"), ink, scale);
    autoEntry_->setIcon(line_.mapping.isAuto() ? checkmark : QIcon());
    for (std::size_t i = 0; i < optionEntries_.size(); ++i)
        optionEntries_[i]->setIcon(mapped != nullptr && *mapped == menuIds_[i] ? checkmark : QIcon());
    if (editEntry_ != nullptr) editEntry_->setIcon(LockIcon(ink, scale));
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
    // Writes to the header's labels and to the list of lines, so both the header and the card must
    // have been made.
    showRow();
}

void ProjectSection::setRow(ProjectsViewModel::Row row, bool previewHover) {
    if (row == row_ && previewHover == previewHover_) return;
    row_ = std::move(row);
    if (previewHover != previewHover_) {
        previewHover_ = previewHover;
        // The dots' face asks whether to show only when it is painted, so the new value needs a
        // repaint to be seen.
        moreButton_->update();
    }
    showRow();
}

// Built from the current row at each call, so a menu entry or callback made earlier still names
// the project as it is now.
Project::Registration ProjectSection::registration() const { return {row_.path, row_.addedAt}; }

QWidget* ProjectSection::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = tightRow(header, 6);

    QFont nameFont = Theme::font(11, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.66);
    name_ = new ElidedText(QString(), nameFont, atOpacity(Theme::primary, 0.75), Qt::ElideRight);
    // The name keeps its width before the path does.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(name_, 0, Qt::AlignVCenter);

    // Eliding on the left keeps the end of the path, where the folder's own name is.
    path_ = new ElidedText(QString(), Theme::font(11), Theme::tertiary, Qt::ElideLeft);
    // The path's own width is ignored and it takes what the name and the button leave, so a long
    // path is shortened rather than widening the tab.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(path_, 1, Qt::AlignVCenter);

    // Each entry acts on the project as the section shows it when the entry is chosen.
    moreMenu_ = new QMenu(this);
    reveal_ = moreMenu_->addAction(QLatin1String(SystemWords().revealCommand()));
    connect(reveal_, &QAction::triggered, this, [this] { model_.revealInFinder(row_.path); });
    // Copies the real path, not the display form shown in the header.
    connect(moreMenu_->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            [this] { model_.launching().copy(row_.path, "Path copied."); });
    moreMenu_->addSeparator();
    connect(moreMenu_->addAction(QStringLiteral("Remove from Zumbrel")), &QAction::triggered, this,
            [this] { model_.removeProject(registration()); });
    // The face asks the section, not the button, so the dots can depend on the pointer being
    // anywhere over the section.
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
    // There is no margin above or below, so the lines alone set the card's height: two lines of 36
    // with a rule of 1 between them make 73.
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    // The list needs its column at construction, and that exists only now; `showRow` must not run
    // before this.
    lines_.emplace(*column, [] { return new LineRule; });
    return card_;
}

void ProjectSection::showRow() {
    name_->setText(PlainText::text(row_.name).toUpper());
    const QString shown = row_.exists ? PlainText::text(row_.displayPath)
                                      : QStringLiteral("Folder not found · ") + PlainText::text(row_.displayPath);
    path_->setText(shown);
    path_->setTone(row_.exists ? Theme::tertiary : Theme::warning);
    path_->setToolTip(PlainText::toolTipText(row_.path));
    // A missing folder can't be revealed, and its tools can't be started since the lines get the
    // same flag. Copying the path, removing the project and choosing accounts remain possible.
    reveal_->setEnabled(row_.exists);

    // A line's controls act on the project and the tool's line as shown when they are used.
    const auto lineOf = [this](Provider provider) -> const ProjectsViewModel::ToolLine* {
        // The pointer leads into `row_`, which `setRow` replaces, so it is for immediate use and
        // must not be stored.
        for (const ProjectsViewModel::ToolLine& line : row_.tools)
            if (line.provider == provider) return &line;
        return nullptr;
    };
    // Lines are matched by tool: one that is still present is handed its new data by the last
    // function, and the middle one makes a view only for a tool that has none.
    lines_->update(
        row_.tools, [](const ProjectsViewModel::ToolLine& line) { return line.provider; },
        [this, lineOf](const ProjectsViewModel::ToolLine& line) {
            // Copied because `line` belongs to the row of this update, while the callbacks live as
            // long as the view.
            const Provider provider = line.provider;
            return new ToolLineView(
                line, row_.exists,
                [this, provider](const Mapping& mapping) { model_.setMapping(mapping, provider, registration()); },
                [this, provider, lineOf] {
                    // The tool may have left the row since the view was made; then there is no
                    // line to start and the press does nothing.
                    if (const ProjectsViewModel::ToolLine* shown = lineOf(provider))
                        model_.launching().launch(row_, *shown);
                },
                [this] {
                    // The project is set before the window is asked for, so the request is already
                    // in place when the window opens.
                    model_.requests().setProjectPageRequest(registration());
                    model_.requests().openSettingsWindow();
                });
        },
        [this](ToolLineView& view, const ProjectsViewModel::ToolLine& line) { view.setLine(line, row_.exists); });
}

void ProjectSection::enterEvent(QEnterEvent* event) {
    // Moving onto a child widget sends the section no leave event, so hovering lasts over the
    // header, the lines and their buttons alike.
    setHovering(true);
    QWidget::enterEvent(event);
}

void ProjectSection::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ProjectSection::setHovering(bool hovering) {
    // Repaints only on a real change.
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
    // The labels are made without a parent; adding them to the column gives them to the state
    // widget. Their format is fixed to plain text, so nothing in them is read as markup.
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

// `sections_` is built on the layout of `sectionColumn_`, and members are initialised in the order
// of their declaration, so the class has to declare `sectionColumn_` first.
ProjectsTab::ProjectsTab(AppModel& model, std::optional<std::string> previewHover, QWidget* parent)
    : QWidget(parent), model_(model), previewHover_(std::move(previewHover)), column_(new QVBoxLayout(this)),
      sectionColumn_(new QWidget), sections_(*tightColumn(sectionColumn_, 12)),
      addFolder_(new AddFolderButton([model = &model_] { model->chooseProjectFolders(); })),
      rebuildLater_(this, [this] { rebuild(); }) {
    column_->setContentsMargins(8, 4, 8, 2);
    column_->setSpacing(12);
    // The empty state goes first while there are no projects.
    column_->addWidget(sectionColumn_);
    column_->addWidget(addFolder_);
    // Takes any height beyond the content's, as when the band is at its minimum, and so keeps the
    // sections and the button at the top.
    column_->addStretch(1);
    // These signals only request a rebuild for later. One that leaves the rows as they were costs
    // their computation and a comparison, and no view is touched.
    for (const auto signal : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, signal, this, [this] { rebuildLater_.request(); });
    rebuild();
}

void ProjectsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A folder may have gone (or come back) while the tab was away.
    rebuild();
}

void ProjectsTab::rebuild() {
    // This run reads the newest rows, so a request still waiting would only repeat it.
    rebuildLater_.cancel();
    std::vector<ProjectsViewModel::Row> rows = model_.projectRows();
    if (shown_ == rows) return;

    if (rows.empty() && emptyState_ == nullptr) {
        emptyState_ = makeEmptyState();
        // Index 0 puts it above the section column and the add button, which are in the layout
        // from the start.
        column_->insertWidget(0, emptyState_);
    } else if (!rows.empty() && emptyState_ != nullptr) {
        // Out of the layout at once, so it takes no space beside the new sections whenever its
        // deletion happens. Clearing the pointer below lets a later empty tab make a fresh one.
        column_->removeWidget(emptyState_);
        dropLater(emptyState_);
        emptyState_ = nullptr;
    }
    // Sections are matched by path, so a project whose accounts or times changed keeps its
    // section, and with it any menu open there.
    sections_.update(
        rows, [](const ProjectsViewModel::Row& row) { return row.path; },
        [this](const ProjectsViewModel::Row& row) {
            // An empty `previewHover_` equals no path, so without a preview every section gets
            // false.
            return new ProjectSection(model_, row, previewHover_ == row.path);
        },
        [this](ProjectSection& section, const ProjectsViewModel::Row& row) {
            section.setRow(row, previewHover_ == row.path);
        });
    // A hidden widget takes neither height nor the layout's spacing of 12, so the empty state sits
    // directly above the button.
    sectionColumn_->setVisible(!rows.empty());
    // Stored last, because the rows are still read above and are moved from here.
    shown_ = std::move(rows);
}

}  // namespace zumbrel
