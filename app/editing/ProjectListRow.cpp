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
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return PlainText::oneLine(static_cast<ProjectListRow*>(widget())->row().name);
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* rowAccessible(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<ProjectListRow*>(object)) return new RowAccessible(row);
    return nullptr;
}

// An avatar with the lock badge over its bottom-right corner, moved out by 4 points.
QWidget* lockedAvatar(Provider tool) {
    auto* holder = new QWidget;
    holder->setFixedSize(18 + 4, 18 + 4);
    auto* avatar = new Avatar(tool, 18, false, std::nullopt, holder);
    avatar->move(0, 0);
    auto* badge = new LockBadge(11, holder);
    badge->resize(badge->sizeHint());
    badge->move(18 + 4 - badge->width(), 18 + 4 - badge->height());
    return holder;
}

}  // namespace

ProjectListRow::ProjectListRow(AppModel& model, ProjectsViewModel::Row row, std::function<void()> onEdit,
                               QWidget* parent)
    : QWidget(parent), model_(model), row_(std::move(row)), onEdit_(std::move(onEdit)) {
    static const bool accessible = (QAccessible::installFactory(rowAccessible), true);
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    auto* line = tightRow(this, Spacing::rowItems);
    line->setContentsMargins(Insets::row);
    tile_ = new FolderTile(28, 7, 13, row_.exists);
    line->addWidget(tile_, 0, Qt::AlignVCenter);

    auto* texts = new QWidget;
    auto* column = tightColumn(texts, 1);
    name_ = new ElidedText(PlainText::oneLine(row_.name), Theme::font(13, QFont::DemiBold),
                           row_.exists ? Theme::primary : Theme::tertiary, Qt::ElideRight);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name_);
    const QString shown = (row_.exists ? QString() : QStringLiteral("Folder not found · ")) + PlainText::oneLine(row_.displayPath);
    path_ = new ElidedText(shown, Theme::font(11), row_.exists ? Theme::secondary : Theme::warning, Qt::ElideLeft);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setToolTip(PlainText::toolTipText(row_.path));
    column->addWidget(path_);
    line->addWidget(texts, 1, Qt::AlignVCenter);

    line->addWidget(makeStrip(), 0, Qt::AlignVCenter);
    line->addWidget(makeMore(), 0, Qt::AlignVCenter);
}

QWidget* ProjectListRow::makeStrip() {
    strip_ = new QWidget;
    strip_->setFixedWidth(72);
    auto* line = tightRow(strip_, 6);
    for (const auto& allowed : row_.allowedTools()) {
        QWidget* avatar = allowed.limited ? lockedAvatar(allowed.provider) : new Avatar(allowed.provider, 18);
        avatar->setToolTip(PlainText::toolTipText(help(allowed.provider, allowed.limited)));
        avatars_.push_back(avatar);
        line->addWidget(avatar, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    if (!row_.exists) {
        auto* faded = new QGraphicsOpacityEffect(strip_);
        faded->setOpacity(0.4);
        strip_->setGraphicsEffect(faded);
    }
    return strip_;
}

QToolButton* ProjectListRow::makeMore() {
    menu_ = new QMenu(this);
    connect(menu_->addAction(QStringLiteral("Edit…")), &QAction::triggered, this, [this] { edit(); });
    menu_->addSeparator();
    QAction* reveal = menu_->addAction(QLatin1String(SystemWords().revealCommand()));
    reveal->setEnabled(row_.exists);
    connect(reveal, &QAction::triggered, this, [this] { model_.revealInFinder(row_.path); });
    connect(menu_->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            [this] { model_.launching().copy(row_.path, "Path copied."); });
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Remove from Zumbrel…")), &QAction::triggered, this,
            [model = &model_, registration = Project::Registration{row_.path, row_.addedAt}] {
                model->removeProject(registration);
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
    more_->setMenu(menu_);
    more_->setToolTip(QStringLiteral("More"));
    more_->setAccessibleName(QStringLiteral("More"));
    more_->setCursor(Qt::ArrowCursor);
    return more_;
}

void ProjectListRow::edit() const {
    if (onEdit_) onEdit_();
}

QString ProjectListRow::help(Provider tool, bool) const {
    QStringList parts{displayName(tool)};
    const auto rule = row_.rules.find(tool);
    if (rule != row_.rules.end() && rule->second.kind() == Rule::Kind::only) {
        QStringList ids;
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
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

}  // namespace zumbrel
