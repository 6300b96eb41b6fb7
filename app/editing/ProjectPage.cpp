/*
 * Lays out the page that edits one project and ties it to its ProjectEditorModel, which holds the
 * name, the choices, the error and the busy state. Edits go from the widgets to the editor; its
 * change signals all lead to refresh(), which reads the state back into the name field, the error
 * line and the Save button. Saving and removing end later through a future: success reloads the
 * configuration and closes the page, failure leaves it open. The filled buttons used here paint
 * themselves.
 */
#include "app/editing/ProjectPage.hpp"

#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/editing/FolderTile.hpp"
#include "app/editing/ToolBlock.hpp"
#include "app/kit/ElidedText.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/ScreenshotStandIn.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/ProjectEditorModel.hpp"
#include "app/model/ProjectsViewModel.hpp"
#include "core/platform/SystemWords.hpp"

namespace zumbrel {
namespace {

}  // namespace

// The tone is kept as a function of the color scheme and called at each paint, so the button
// follows a switch between light and dark without being told. The fixed size policy holds it at
// sizeHint().
FilledButton::FilledButton(const QString& title, std::function<QColor(ColorScheme)> tone, const QFont& font,
                           QWidget* parent)
    : QPushButton(title, parent), tone_(std::move(tone)) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds 14 on the left and right and 4 above and below: a title 40 wide in a font 16 high gives
    // 68 by 24.
    return {metrics.horizontalAdvance(text()) + 2 * 14, metrics.height() + 2 * 4};
}

void FilledButton::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = environment::colorScheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill and title fade together. The pressed state further
    // down thins the fill alone and leaves the title at full strength.
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(tone_(scheme), isDown() ? 0.8 : 1.0));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(Theme::onFill(scheme));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::withOpacity(Theme::primary(scheme), 0.5), 2));
        // The path is inset by 1 so that the pen, 2 wide, stays inside the button. The radius
        // drops from 6 to 5 with it, which keeps the ring parallel to the fill's corners.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

DestructiveButton::DestructiveButton(const QString& title, QWidget* parent)
    : FilledButton(title, Theme::critical, Theme::font(13, QFont::DemiBold), parent) {}

// The callback is invoked without a check, so it must not be empty: calling an empty std::function
// throws.
ProjectPage::ProjectPage(AppModel& model, ProjectEditorModel& editor, bool scrollable, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), model_(model), editor_(editor), onClose_(std::move(onClose)) {
    QList<QWidget*> rows;
    for (const Provider tool : ProjectEditorModel::tools) {
        // A divider goes in before every block but the first, so two tools give block, divider,
        // block.
        if (!rows.isEmpty()) rows.push_back(new SettingsDivider);
        blocks_.push_back(new ToolBlock(editor_, tool));
        rows.push_back(blocks_.back());
    }
    group_ = new SettingsGroup(rows);
    error_ = plainLabel(QString(), Theme::font(12), Theme::critical);
    error_->setWordWrap(true);
    // header(), nameRow() and buttonRow() do more than return widgets: they set members such as
    // nameField_ and save_, which refresh() dereferences. They therefore have to run before the
    // first refresh() below.
    auto* body = new PaneScroll(scrollable, {header(), nameRow(), new SectionLabel(QStringLiteral("Accounts in this project")),
                                             group_, error_, buttonRow()});
    tightColumn(this, 0)->addWidget(body);

    // Return and keypad Enter save, Escape cancels; an open menu takes Escape first.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut),
                &QShortcut::activated, this, [this] { save(); });
    // Like the two save keys, this works while the focus is on the page or one of its children, so
    // keys typed elsewhere in the window don't close or save it.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut),
            &QShortcut::activated, this, [this] { onClose_(); });

    // One handler serves all six signals because refresh() reads the whole state anew. Several
    // signals for one change, in whatever order, end in the same display.
    for (const auto changed : {&ProjectEditorModel::nameChanged, &ProjectEditorModel::choicesChanged,
                               &ProjectEditorModel::pinsChanged, &ProjectEditorModel::errorChanged,
                               &ProjectEditorModel::busyChanged, &ProjectEditorModel::originalChanged})
        connect(&editor_, changed, this, [this] { refresh(); });
    // The signals report later changes; this call shows the state the editor already has, such as
    // whether Save is enabled.
    refresh();
}

QWidget* ProjectPage::header() {
    auto* header = new QWidget;
    auto* column = tightColumn(header, 10);
    back_ = textButton(QStringLiteral("‹ Projects"), Theme::font(13, QFont::Medium), Theme::secondary);
    connect(back_, &QAbstractButton::clicked, this, [this] { onClose_(); });
    column->addWidget(back_, 0, Qt::AlignLeft);

    auto* row = new QWidget;
    auto* line = tightRow(row, Spacing::rowItems);
    line->addWidget(new FolderTile(36, 9, 17), 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    auto* stack = tightColumn(texts, Spacing::titleDetail);
    const Project& original = editor_.original();
    title_ = new ElidedText(PlainText::oneLine(original.displayName()), Theme::font(20, QFont::Bold), Theme::primary, Qt::ElideRight);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(title_);
    auto* pathLine = new QWidget;
    auto* pathRow = tightRow(pathLine, 4);
    path_ = new ElidedText(PlainText::oneLine(ProjectsViewModel::abbreviate(original.path, model_.homeDirectory())),
                           Theme::font(12), Theme::secondary, Qt::ElideLeft);
    // Unlike the title, the path asks for its natural width, so the dot and the reveal button sit
    // right after it and the stretch takes what is left. A path too long for the line loses its
    // start.
    path_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pathRow->addWidget(path_, 0, Qt::AlignVCenter);
    pathRow->addWidget(plainLabel(QStringLiteral("·"), Theme::font(12), Theme::secondary), 0, Qt::AlignVCenter);
    reveal_ = textButton(QLatin1String(SystemWords().revealCommand()), Theme::font(12), Theme::violet);
    // The path is read from the editor at the click, not captured when the header is built.
    connect(reveal_, &QAbstractButton::clicked, this, [this] { model_.revealInFinder(editor_.original().path); });
    pathRow->addWidget(reveal_, 0, Qt::AlignVCenter);
    pathRow->addStretch(1);
    stack->addWidget(pathLine);
    line->addWidget(texts, 1, Qt::AlignVCenter);
    column->addWidget(row);
    return header;
}

QWidget* ProjectPage::nameRow() {
    auto* row = new QWidget;
    auto* line = tightRow(row, 10);
    line->addWidget(plainLabel(QStringLiteral("Name"), Theme::font(13), Theme::secondary), 0, Qt::AlignVCenter);
    nameField_ = new QLineEdit(QString::fromStdString(editor_.name()));
    nameField_->setFont(Theme::font(13));
    // Shows the folder's name while the field is empty.
    nameField_->setPlaceholderText(PlainText::oneLine(editor_.folderName()));
    // Only the user's typing writes the name; the model's own changes come back through refresh.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_.setName(text.toStdString()); });
    line->addWidget(screenshotStandIn(nameField_, new TextFieldStandIn(nameField_->text(), nameField_->placeholderText())),
                    1, Qt::AlignVCenter);
    return row;
}

QWidget* ProjectPage::buttonRow() {
    auto* row = new QWidget;
    auto* line = tightRow(row, 8);
    remove_ = new DestructiveButton(QStringLiteral("Remove from Zumbrel…"));
    connect(remove_, &QAbstractButton::clicked, this, [this] { remove(); });
    line->addWidget(remove_, 0, Qt::AlignVCenter);
    // The stretch holds Remove at the left edge, away from Cancel and Save at the right.
    line->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { onClose_(); });
    line->addWidget(cancel_, 0, Qt::AlignVCenter);
    save_ = new FilledButton(QStringLiteral("Save"), Theme::violet, Theme::font(13));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    line->addWidget(save_, 0, Qt::AlignVCenter);
    return row;
}

void ProjectPage::refresh() {
    // Also decides whether Return saves, since save() looks at this button's state.
    save_->setEnabled(editor_.canSave() && !editor_.busy());
    // setText() moves the cursor to the end, so it is skipped when the text already matches.
    // Otherwise typing "x" into the middle of "abcd" could come back through nameChanged and throw
    // the cursor behind the "d".
    if (const QString name = QString::fromStdString(editor_.name()); nameField_->text() != name) nameField_->setText(name);
    const auto& error = editor_.error();
    error_->setVisible(error.has_value());
    error_->setText(error ? QString::fromStdString(*error) : QString());
}

void ProjectPage::save() {
    // The shortcuts call this directly, past the disabled button. The check stops them when there
    // is nothing to save or the editor is still busy.
    if (!save_->isEnabled()) return;
    onGuiThread(this, editor_.save(), [this](bool saved) {
        // On failure the page stays as it is, with the user's edits; a sentence the editor sets as
        // its error arrives through errorChanged.
        if (!saved) return;
        model_.reloadConfig();
        // Comes last, after the reload has been asked for: the callback may take the page away, so
        // nothing of the page should be used after it.
        onClose_();
    });
}

// Ends as save() does: a removal that doesn't go through keeps the page open, a completed one
// reloads the configuration before closing.
void ProjectPage::remove() {
    onGuiThread(this, editor_.remove(), [this](bool removed) {
        if (!removed) return;
        model_.reloadConfig();
        onClose_();
    });
}

}  // namespace zumbrel
