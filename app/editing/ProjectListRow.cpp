/*
 * Builds a project's row once, then rewrites its changeable parts in place. The constructor lays
 * out tile, texts, tool strip and menu button and ends in showRow(); later setRow() stores a new
 * row and runs showRow() again, which ends by refreshing the avatars and the reveal entry. Click,
 * key press, the menu's Edit entry and the accessible action all meet in edit(), which calls the
 * callback given at construction. Menu handlers read row_ when they run, so replacing row_ is
 * enough to redirect them.
 */
#include "app/editing/ProjectListRow.hpp"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/editing/FolderTile.hpp"
#include "app/kit/Avatar.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/Lock.hpp"
#include "app/kit/PaletteTone.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {
namespace {

QString displayName(Provider tool) { return QString::fromUtf8(provider::displayName(tool).data()); }

// A row is a button whose one action edits its project.
class RowAccessible final : public QAccessibleWidget {
public:
    explicit RowAccessible(ProjectListRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    QStringList actionNames() const override { return {QStringLiteral("Edit")}; }
    void doAction(const QString& name) override {
        if (name == QStringLiteral("Edit")) static_cast<ProjectListRow*>(widget())->edit();
    }
    // The spoken name is the project's name alone, flattened to one line. Descriptions, values and
    // the other kinds keep the base class's answer.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return PlainText::oneLine(static_cast<ProjectListRow*>(widget())->row().name);
        return QAccessibleWidget::text(kind);
    }
};

// Qt offers the factory objects of other classes too, so null means "not mine" and lets the search
// go on. The class name argument can't tell rows apart: ProjectListRow has no Q_OBJECT, so its
// meta-object is QWidget's. Hence the dynamic_cast.
QAccessibleInterface* rowAccessible(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<ProjectListRow*>(object)) return new RowAccessible(row);
    return nullptr;
}

// Puts the lock badge over the avatar's bottom-right corner, moved out by 4 points, or takes it off.
void setLocked(Avatar& avatar, bool locked) {
    // The badge's presence among the avatar's direct children is the whole state; no flag is kept
    // beside it, so a repeated call with the same value stops at the next line.
    LockBadge* badge = avatar.findChild<LockBadge*>(QString(), Qt::FindDirectChildrenOnly);
    if (locked == (badge != nullptr)) return;
    if (!locked) {
        delete badge;
        return;
    }
    badge = new LockBadge(11, &avatar);
    badge->resize(badge->sizeHint());
    // With an avatar side of 18, the badge's right and bottom edges land at 22. A badge 12 wide
    // would start at x = 10.
    badge->move(18 + 4 - badge->width(), 18 + 4 - badge->height());
    // A child added to a parent that is already visible stays hidden until it is shown.
    badge->show();
}

}  // namespace

ProjectListRow::ProjectListRow(AppModel& model, ProjectsViewModel::Row row, std::function<void()> onEdit,
                               QWidget* parent)
    : QWidget(parent), model_(model), row_(std::move(row)), onEdit_(std::move(onEdit)) {
    // The static runs the install once, when the first row is built. Without it each new row would
    // register the factory again. The comma expression just gives the variable a value.
    static const bool accessible = (QAccessible::installFactory(rowAccessible), true);
    (void)accessible;
    // Lets Tab as well as a click give the row focus, which keyPressEvent() and the focus ring
    // depend on.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto* line = tightRow(this, Spacing::rowItems);
    line->setContentsMargins(Insets::row);
    tile_ = new FolderTile(28, 7, 13, row_.exists);
    line->addWidget(tile_, 0, Qt::AlignVCenter);

    auto* texts = new QWidget;
    auto* column = tightColumn(texts, 1);
    name_ = new ElidedText(QString(), Theme::font(13, QFont::DemiBold), Theme::primary, Qt::ElideRight);
    // An ignored width hint lets the layout set the width, so a long name is elided instead of
    // widening the row. The path below does the same, but loses its start, as its last folders
    // tell more.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name_);
    path_ = new ElidedText(QString(), Theme::font(11), Theme::secondary, Qt::ElideLeft);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(path_);
    line->addWidget(texts, 1, Qt::AlignVCenter);

    line->addWidget(makeStrip(), 0, Qt::AlignVCenter);
    line->addWidget(makeMore(), 0, Qt::AlignVCenter);
    // Must come last: it uses the tile, both texts, avatars_, strip_ and reveal_, which are null
    // or empty until the calls above have run.
    showRow();
}

void ProjectListRow::setRow(ProjectsViewModel::Row row) {
    if (row == row_) return;
    row_ = std::move(row);
    showRow();
}

void ProjectListRow::showRow() {
    tile_->setExists(row_.exists);
    name_->setText(PlainText::oneLine(row_.name));
    name_->setTone(row_.exists ? Theme::primary : Theme::tertiary);
    // A missing folder at "~/work/app" reads "Folder not found · ~/work/app", in the warning tone.
    // The tooltip has the path from row_.path without that prefix.
    path_->setText((row_.exists ? QString() : QStringLiteral("Folder not found · ")) + PlainText::oneLine(row_.displayPath));
    path_->setTone(row_.exists ? Theme::secondary : Theme::warning);
    path_->setToolTip(PlainText::toolTipText(row_.path));
    showTools();
    // Revealing needs a folder on disk. The other entries stay enabled, so a project whose folder
    // is gone can still be edited or removed.
    reveal_->setEnabled(row_.exists);
}

QWidget* ProjectListRow::makeStrip() {
    strip_ = new QWidget;
    // The fixed width keeps the texts' right edge the same from row to row, however many tools are
    // allowed. Three avatars of 18 with two gaps of 6 take 66 of the 72.
    strip_->setFixedWidth(72);
    auto* line = tightRow(strip_, 6);
    line->addStretch(1);
    avatars_.emplace(*line);
    return strip_;
}

QList<QWidget*> ProjectListRow::toolAvatars() const {
    QList<QWidget*> shown;
    for (Avatar* avatar : avatars_->views()) shown.push_back(avatar);
    return shown;
}

// Each tool keeps its avatar while it is allowed, so a tooltip shown over it stays.
void ProjectListRow::showTools() {
    // Shared by new and kept avatars, so a tool that becomes limited gains its lock and new
    // tooltip without a new avatar.
    const auto describe = [this](Avatar& avatar, const ProjectsViewModel::Row::AllowedTool& allowed) {
        setLocked(avatar, allowed.limited);
        avatar.setToolTip(PlainText::toolTipText(help(allowed.provider, allowed.limited)));
    };
    avatars_->update(
        row_.allowedTools(), [](const ProjectsViewModel::Row::AllowedTool& allowed) { return allowed.provider; },
        [&](const ProjectsViewModel::Row::AllowedTool& allowed) {
            auto* avatar = new Avatar(allowed.provider, 18);
            describe(*avatar, allowed);
            return avatar;
        },
        describe);
    if (row_.exists) {
        // Clearing the effect also deletes it, as the widget owns it. The null check in the other
        // branch keeps an existing fade instead of building one at every refresh.
        strip_->setGraphicsEffect(nullptr);
    } else if (strip_->graphicsEffect() == nullptr) {
        auto* faded = new QGraphicsOpacityEffect(strip_);
        faded->setOpacity(0.4);
        strip_->setGraphicsEffect(faded);
    }
}

QToolButton* ProjectListRow::makeMore() {
    menu_ = new QMenu(this);
    connect(menu_->addAction(QStringLiteral("Edit…")), &QAction::triggered, this, [this] { edit(); });
    menu_->addSeparator();
    reveal_ = menu_->addAction(QLatin1String(SystemWords().revealCommand()));
    connect(reveal_, &QAction::triggered, this, [this] { model_.revealInFinder(row_.path); });
    connect(menu_->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            [this] { model_.launching().copy(row_.path, "Path copied."); });
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Remove from Zumbrel…")), &QAction::triggered, this,
            [this] {
                // The path goes with the time the project was added, so the request names this
                // registration and not merely the folder.
                const auto removed = model_.removeProject(Project::Registration{row_.path, row_.addedAt});
                if (removing_) removing_(removed);
            });

    more_ = new QToolButton;
    more_->setText(QStringLiteral("···"));
    more_->setFont(Theme::font(14, QFont::Bold));
    more_->setFixedSize(26, 26);
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 13px; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
    followTone(more_, QPalette::ButtonText, Theme::secondary);
    // setMenu() leaves ownership where it is; the menu belongs to the row, its parent.
    more_->setMenu(menu_);
    more_->setToolTip(QStringLiteral("More"));
    more_->setAccessibleName(QStringLiteral("More"));
    // Without its own cursor the button would inherit the row's pointing hand.
    more_->setCursor(Qt::ArrowCursor);
    return more_;
}

void ProjectListRow::edit() const {
    if (onEdit_) onEdit_();
}

// Joins up to three parts. A rule allowing "work" and "home", with "work" pinned, gives the tool's
// name, then "only home, work", then "launches with work". Without a rule the middle part is "all
// accounts"; without a pin the last ends in "Auto"; without a line for the tool in row_.tools it
// is left out.
QString ProjectListRow::help(Provider tool, bool) const {
    QStringList parts{displayName(tool)};
    const auto rule = row_.rules.find(tool);
    if (rule != row_.rules.end() && rule->second.kind() == Rule::Kind::only) {
        QStringList ids;
        // An "only" rule must have its profile set here, since the pointer is dereferenced
        // unchecked. Sorting afterwards keeps the wording independent of the set's order.
        for (const ProfileID& id : *rule->second.profiles()) ids.push_back(PlainText::oneLine(id.rawValue));
        std::sort(ids.begin(), ids.end());
        parts.push_back(QStringLiteral("only ") + ids.join(QStringLiteral(", ")));
    } else {
        parts.push_back(QStringLiteral("all accounts"));
    }
    const auto line = std::find_if(row_.tools.begin(), row_.tools.end(),
                                   [&](const ProjectsViewModel::ToolLine& l) { return l.provider == tool; });
    if (line != row_.tools.end()) {
        const ProfileID* pinned = line->mapping.profile();
        parts.push_back(QStringLiteral("launches with ") + (pinned ? PlainText::oneLine(pinned->rawValue) : QStringLiteral("Auto")));
    }
    return parts.join(QStringLiteral(" · "));
}

void ProjectListRow::enterEvent(QEnterEvent* event) {
    // Moving onto a child widget sends the row no leave event, so the highlight holds across texts
    // and avatars.
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ProjectListRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ProjectListRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // bounds check lets the user back out of a click by dragging off the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        edit();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ProjectListRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        edit();
        event->accept();
        return;
    }
    // Other keys go to the base class, which ignores them so that they can reach the parent, for
    // example for scrolling.
    QWidget::keyPressEvent(event);
}

void ProjectListRow::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    if (hovered_) painter.fillRect(rect(), Theme::withOpacity(Theme::primary(scheme), 0.04));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::withOpacity(Theme::violet(scheme), 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, so insetting by 1 keeps the ring inside the row: at
        // the left edge it covers 0 to 2.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

}  // namespace zumbrel
