/*
 * Lists the profiles grouped by tool and runs the dialogs that add, sign in, rename and remove
 * them. The constructor makes one group per tool; update() then redraws them from the
 * configuration when the model reports a change, matching rows by profile id so that they are
 * kept. A row's callbacks hold an id and look the profile up again when used. Failures come back
 * to the row's refusal line or an error box. One sheet at most is open: `sheet_` owns its model
 * and `sheetView_` is the dialog, which refers to that model and so must go first.
 */
#include "app/editing/ProfilesPane.hpp"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "app/editing/AddProfileSheet.hpp"
#include "app/editing/MigrationNote.hpp"
#include "app/editing/ProfileRow.hpp"
#include "app/kit/Callout.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/MessageBoxes.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/PlainText.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Jobs.hpp"
#include "app/model/ProfileSheetModel.hpp"
#include "core/platform/SystemWords.hpp"
#include "core/process/LiveProcessInspector.hpp"
#include "core/profiles/ProfileManager.hpp"

namespace zumbrel {
namespace {

// "+ Add Profile": white on a violet capsule with a soft violet shadow.
class AddLabel final : public QWidget {
public:
    AddLabel() { setAccessibleName(QStringLiteral("+ Add Profile")); }
    // The text plus 12 pixels of padding left and right and 6 above and below, plus the margin
    // paintEvent() leaves for the shadow: 2 at each side, 1 above, 5 below. A text of 80 by 16
    // gives 108 by 34, in which the capsule is 104 by 28. Change the margins in both places
    // together.
    QSize sizeHint() const override {
        const QFontMetrics metrics(Theme::font(12, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 24 + 4, metrics.height() + 12 + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(2, 1, -2, -5);
        // The shadow is four faint capsules, moved down 2 and grown by 2, 1.5, 1 and 0.5 pixels on
        // each side. Where all four overlap the opacity builds up to about 0.3, and it thins out
        // towards the edge. The largest reaches 4 pixels below the capsule and 2 beside it, which
        // the margins just hold; a wider spread would be cut off at the sides.
        for (int spread = 4; spread >= 1; --spread)
            painter.fillPath(Capsule(capsule.translated(0, 2).adjusted(-spread / 2.0, -spread / 2.0, spread / 2.0,
                                                                          spread / 2.0)),
                             Theme::withOpacity(Theme::violet(scheme), 0.35 / 4));
        painter.fillPath(Capsule(capsule), Theme::violet(scheme));
        painter.setPen(Theme::onFill(scheme));
        painter.setFont(Theme::font(12, QFont::DemiBold));
        painter.drawText(capsule, Qt::AlignCenter, text());
    }

private:
    static QString text() { return QStringLiteral("+ Add Profile"); }
};

// A divider inset under the avatars.
QWidget* rowDivider() {
    auto* holder = new QWidget;
    auto* layout = tightRow(holder, 0);
    // 50 is where a row's texts begin: its left margin of 12, the avatar of 28 and the spacing of
    // 10.
    layout->setContentsMargins(50, 0, 0, 0);
    layout->addWidget(new SettingsDivider);
    return holder;
}

// A view that has never been shown doesn't tell the layouts around it that its content changed:
// they are told here, from `changed` up to `top`, so a page laid out before it is shown takes
// the rows it holds now.
void relayout(QWidget* changed, const QWidget* top) {
    for (QWidget* view = changed; view != nullptr; view = view->parentWidget()) {
        view->updateGeometry();
        if (QLayout* layout = view->layout()) layout->invalidate();
        if (view == top) break;
    }
}

QLabel* plainBoxText(QMessageBox& box, const char* name) {
    // Null when the box has no child of that name, so callers check.
    return box.findChild<QLabel*>(QString::fromLatin1(name));
}

// A window-modal message box whose texts are shown as written.
QMessageBox* messageBox(QWidget* parent, const QString& text, const QString& informative) {
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Must come before the label is looked up below: Qt creates the informative label when such a
    // text is first set.
    box->setInformativeText(informative);
    box->setWindowTitle(text);
    // The informative label guesses its format on its own.
    if (QLabel* label = plainBoxText(*box, "qt_msgbox_informativelabel")) label->setTextFormat(Qt::PlainText);
    return box;
}

}  // namespace

ProfilesPane::ProfilesPane(AppModel& model, bool scrollable, QWidget* parent)
    : QWidget(parent), model_(model), refusals_(new RefusalLines(this)) {
    auto* add = new PlainButton(new AddLabel);
    add->setAccessibleName(QStringLiteral("+ Add Profile"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QAbstractButton::clicked, this, [this] { openSheet(std::nullopt); });
    addButton_ = add;

    auto* groups = new QWidget;
    groups_ = tightColumn(groups, 18);
    auto* body = new PaneScroll(scrollable, {new PaneHeader(QStringLiteral("Profiles"),
                                                            KeyText("One profile per logged-in account. Your default "
                                                                    "logins stay as they are."),
                                                            add),
                                             groups});
    tightColumn(this, 0)->addWidget(body);

    // The groups are made once, in the order of `allCases`. An empty one is hidden later, not
    // removed, so the order on the page never depends on which tool got a profile first.
    for (const Provider tool : provider::allCases) {
        tools_.push_back(makeGroup(tool));
        groups_->addWidget(tools_.back().view);
    }
    for (const auto changed : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, changed, this, &ProfilesPane::update);
    // A request that comes before the page was first shown is left where it is; showEvent() serves
    // it.
    connect(&model_.requests(), &WindowRequests::addProfileRequestChanged, this, [this] {
        if (shown_) serveRequest();
    });
    update();
}

ProfilesPane::~ProfilesPane() {
    // The dialogs go while the page is still whole: their clean-up reads it.
    delete renameDialog_;
    delete removeDialog_;
    delete errorDialog_;
    if (!sheet_) return;
    // The page gives up ownership because the model may have to live longer than the page. In each
    // case below the dialog goes before the model, since it holds a reference to it.
    ProfileSheetModel* model = sheet_.release();
    if (std::holds_alternative<ProfileSheetModel::Done>(model->phase())) {
        delete sheetView_.data();
        model->deleteLater();
        return;
    }
    // The model outlives the page until its cancel has undone what it started.
    if (sheetView_) {
        // The cancel is started here, before the dialog is deleted, so that its future can be
        // waited for. The follow-up is tied to the application object: tied to this page, it would
        // be lost with the page and the model would never be deleted.
        QFuture<void> cancelled = model->cancel();
        delete sheetView_.data();
        onGuiThread(QCoreApplication::instance(), cancelled, [model] { delete model; });
        return;
    }
    // The sheet went first and started the cancel: the model goes once it is done.
    connect(model, &ProfileSheetModel::phaseChanged, model, [model] {
        if (std::holds_alternative<ProfileSheetModel::Done>(model->phase())) model->deleteLater();
    });
}

AddProfileSheet* ProfilesPane::sheet() const {
    return sheetView_.data();
}

void ProfilesPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Just the first showing serves a waiting request. From then on `shown_` lets the signal's
    // handler do it as soon as a request is made.
    if (shown_) return;
    shown_ = true;
    serveRequest();
}

ProfilesPane::Group ProfilesPane::makeGroup(Provider tool) {
    Group group;
    group.tool = tool;
    group.view = new QWidget;
    auto* column = tightColumn(group.view, 6);
    auto* title = plainLabel(QString::fromUtf8(provider::displayName(tool).data()).toUpper(),
                             Theme::font(11, QFont::DemiBold), Theme::secondary);
    QFont spaced = title->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.44);
    title->setFont(spaced);
    title->setContentsMargins(Insets::caption);
    title->setAccessibleName(title->text());
    title->setObjectName(QStringLiteral("groupTitle"));
    column->addWidget(title);

    group.box = new SettingsGroup({});
    group.box->setObjectName(QStringLiteral("rowsBox"));
    // Rows and dividers are added to the box's own layout later, so this cast relies on
    // SettingsGroup laying out in a QVBoxLayout.
    group.rows = static_cast<QVBoxLayout*>(group.box->layout());
    column->addWidget(group.box);

    auto* under = new QWidget;
    group.under = tightColumn(under, 0);
    column->addWidget(under);
    // This note shares the `under` column with the callouts. It lasts because updateGroup()
    // returns for this tool before the step that clears the column.
    if (tool == Provider::antigravity) {
        auto* note = plainLabel(QStringLiteral("Antigravity supports one account per ") +
                                    QLatin1String(SystemWords().computer()) +
                                    QStringLiteral(", so only its default profile is available."),
                                Theme::font(11), Theme::tertiary);
        note->setWordWrap(true);
        note->setContentsMargins(Insets::caption);
        group.under->addWidget(note);
    }
    return group;
}

// Gives a copy, or nothing when the profile has left the configuration in the meantime; the
// callers then do nothing.
std::optional<Profile> ProfilesPane::current(const ProfileID& id) const {
    for (const Profile& profile : model_.config().profiles)
        if (profile.id == id) return profile;
    return std::nullopt;
}

void ProfilesPane::update() {
    for (Group& group : tools_) updateGroup(group);
}

// Works in three steps: match the tool's profiles to rows, making and dropping rows as needed; lay
// the rows out again if their sequence changed; then bring the default-login callout up to date.
// Each step leaves its widgets alone when nothing changed, because this runs on every model signal
// the page listens to.
void ProfilesPane::updateGroup(Group& group) {
    std::vector<Profile> profiles;
    for (const Profile& profile : model_.config().profiles)
        if (profile.provider == group.tool) profiles.push_back(profile);
    group.view->setVisible(!profiles.empty() || group.tool == Provider::antigravity);

    std::vector<ProfileRow*> order;
    for (const Profile& profile : profiles) {
        // Reusing the row keeps its open menu, its popup and its refusal line across an update.
        if (const auto found = group.rowsById.find(profile.id); found != group.rowsById.end()) {
            found->second->setProfile(profile);
            order.push_back(found->second);
            continue;
        }
        // The row's actions find the profile as it is when they are used.
        auto* row = new ProfileRow(profile, model_,
                                   {[this, id = profile.id] {
                                        if (const auto now = current(id)) openSheet(*now);
                                    },
                                    [this, id = profile.id] {
                                        if (const auto now = current(id)) rename(*now);
                                    },
                                    [this, id = profile.id] {
                                        if (const auto now = current(id)) confirmRemove(*now);
                                    },
                                    [this, id = profile.id](const QFuture<std::optional<std::string>>& change) {
                                        refusals_->follow(refusalLineOf(id), change);
                                    }});
        row->setRefusalLine(refusals_->make());
        group.rowsById.emplace(profile.id, row);
        order.push_back(row);
    }
    // Drops the rows whose profile is gone. erase() returns the next position, so the iterator
    // moves on by itself in that case. `group.order` still lists the dropped row, but the
    // comparison below then finds a difference and replaces it.
    for (auto found = group.rowsById.begin(); found != group.rowsById.end();) {
        if (std::find(order.begin(), order.end(), found->second) != order.end()) {
            ++found;
            continue;
        }
        group.rows->removeWidget(found->second);
        dropLater(found->second);
        found = group.rowsById.erase(found);
    }
    if (order != group.order) {
        // The rows in the configuration's order, a divider inset under the avatars between two.
        for (ProfileRow* row : order) group.rows->removeWidget(row);
        for (QWidget* divider : group.dividers) {
            group.rows->removeWidget(divider);
            dropLater(divider);
        }
        group.dividers.clear();
        // The rows and dividers were taken out above, so adding appends them in the right
        // sequence. A divider precedes each row but the first: three rows get two dividers.
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0) {
                group.dividers.push_back(rowDivider());
                group.rows->addWidget(group.dividers.back());
            }
            group.rows->addWidget(order[i]);
        }
        group.order = std::move(order);
        relayout(group.box, this);
    }

    // Antigravity gets no callout, whatever its profiles; its fixed note stays in that place.
    if (group.tool == Provider::antigravity) return;
    // The first profile on the tool's default folder gets the note about it.
    std::optional<std::tuple<ProfileID, std::string, std::string>> callout;
    for (const Profile& profile : profiles)
        if (profile.isDefault()) {
            // Compared with this tool's profiles alone, so an account of another tool is never
            // named as the duplicate.
            const MigrationNote said = migrationNote(profile, profiles);
            callout.emplace(profile.id, said.title, said.detail);
            break;
        }
    // The id and both texts are compared, so the callout is rebuilt when, say, the matching
    // profile was renamed to another id, and otherwise left alone.
    if (callout == group.callout) return;
    group.callout = callout;
    clearLater(*group.under);
    if (!callout) {
        relayout(group.under->parentWidget(), this);
        return;
    }
    const auto& [id, title, detail] = *callout;
    auto* remove = new PlainButton(new CalloutButtonLabel(QStringLiteral("Remove from Zumbrel…"), false));
    remove->setAccessibleName(QStringLiteral("Remove from Zumbrel…"));
    connect(remove, &QAbstractButton::clicked, this, [this, id = id] {
        if (const auto now = current(id)) confirmRemove(*now);
    });
    auto* view = new Callout(Callout::Tone::warning, QString::fromStdString(title), QString::fromStdString(detail),
                             remove);
    view->setAccessibleName(QString::fromStdString(title));
    view->setObjectName(QStringLiteral("migrationCallout"));
    group.under->addWidget(view);
    relayout(view, this);
}

// Looked up by id at the moment of use, since a row kept by pointer could be gone by the time a
// change ends. Null when no row has the id.
QLabel* ProfilesPane::refusalLineOf(const ProfileID& id) const {
    for (const Group& group : tools_)
        if (const auto found = group.rowsById.find(id); found != group.rowsById.end())
            return found->second->refusalLine();
    return nullptr;
}

std::vector<ProfileRow*> ProfilesPane::rows() const {
    std::vector<ProfileRow*> found;
    // isHidden() asks whether the group itself was hidden. isVisible() would be false for all
    // groups until the window is shown, and the list would come back empty.
    for (const Group& group : tools_)
        if (!group.view->isHidden()) found.insert(found.end(), group.order.begin(), group.order.end());
    return found;
}

QStringList ProfilesPane::groups() const {
    QStringList titles;
    for (const Group& group : tools_)
        if (!group.view->isHidden())
            if (auto* title = group.view->findChild<QLabel*>(QStringLiteral("groupTitle"))) titles << title->text();
    return titles;
}

QStringList ProfilesPane::callouts() const {
    QStringList titles;
    for (const Group& group : tools_)
        for (int i = 0; !group.view->isHidden() && i < group.under->count(); ++i)
            if (QWidget* view = group.under->itemAt(i)->widget();
                view != nullptr && view->objectName() == QStringLiteral("migrationCallout"))
                titles << view->accessibleName();
    return titles;
}

void ProfilesPane::serveRequest() {
    const auto request = model_.requests().addProfileRequest();
    // Cleared before anything else, so a request is served at most once. One that arrives while a
    // sheet is open is dropped, not kept for later.
    model_.requests().setAddProfileRequest(std::nullopt);
    if (!request || sheet_) return;
    auto sheet = std::make_unique<ProfileSheetModel>(ProfileSheetModel::Purpose::add(), model_.sheetDependencies());
    // A requested tool that isn't available is passed over and the sheet keeps its own choice.
    if (request->provider && sheet->isAvailable(*request->provider) && sheet->provider() != *request->provider)
        sheet->setProvider(*request->provider);
    if (request->name) sheet->setName(*request->name);
    // Set for requested sheets alone: sheetClosed() then closes the settings window too if the
    // profile was added. A sheet opened with the page's own buttons leaves the window open.
    closeSettingsWhenAdded_ = true;
    sheet_ = std::move(sheet);
    sheetView_ = new AddProfileSheet(*sheet_, [this] { sheetClosed(); }, window());
    sheetView_->open();
}

void ProfilesPane::openSheet(const std::optional<Profile>& relogin) {
    // A second click while a sheet is open does nothing; replacing `sheet_` here would delete the
    // model the open dialog refers to.
    if (sheet_) return;
    sheet_ = std::make_unique<ProfileSheetModel>(
        relogin ? ProfileSheetModel::Purpose::signInAgain(*relogin) : ProfileSheetModel::Purpose::add(),
        model_.sheetDependencies());
    sheetView_ = new AddProfileSheet(*sheet_, [this] { sheetClosed(); }, window());
    sheetView_->open();
}

void ProfilesPane::sheetClosed() {
    // Read first, because the model is given up further down. A cancelled sheet isn't Done, so the
    // window stays.
    const bool closeWindow =
        closeSettingsWhenAdded_ && sheet_ && std::holds_alternative<ProfileSheetModel::Done>(sheet_->phase());
    closeSettingsWhenAdded_ = false;
    // Called while the model tells of its last phase: both go once that is over.
    if (sheetView_) {
        sheetView_->hide();
        // The sheet is calling us at this point, so neither object may be deleted on the spot. The
        // dialog is queued before the model and deferred deletions run in that order, so the
        // dialog's destructor still finds its model. Clearing the pointer makes sheet() return
        // null at once.
        sheetView_->deleteLater();
        sheetView_.clear();
    }
    if (sheet_) sheet_.release()->deleteLater();
    // Read again however the sheet ended, so that the page shows what the login wrote or undid.
    model_.reloadConfig();
    model_.reloadState();
    if (closeWindow) {
        // This page's own window, a turn later so that the sheet has gone; no other window.
        QTimer::singleShot(0, this, [window = QPointer<QWidget>(window())] {
            if (window && window->isVisible()) window->close();
        });
    }
}

void ProfilesPane::rename(const Profile& profile) {
    // Deleting an older dialog runs its `destroyed` handler at once. That handler compares
    // pointers before it clears the member, so a dialog that goes late can't wipe out the pointer
    // to its successor.
    delete renameDialog_;
    auto* dialog = new QDialog(window());
    renameDialog_ = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = PlainText::oneLine(profile.id.rawValue);
    dialog->setWindowTitle(QStringLiteral("Rename ") + id);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(QStringLiteral("Rename ") + id, Theme::font(13, QFont::DemiBold), Theme::primary));
    auto* message = plainLabel(QStringLiteral("The name is for you. The id in commands stays ") + id +
                                   QLatin1Char('.'),
                               Theme::font(11), Theme::secondary);
    message->setWordWrap(true);
    column->addWidget(message);
    // The field holds the name as stored, whereas the title shows the cleaned id.
    auto* name = new QLineEdit(QString::fromStdString(profile.name));
    name->setPlaceholderText(QStringLiteral("Name"));
    name->setObjectName(QStringLiteral("newName"));
    column->addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* confirm = new QPushButton(QStringLiteral("Rename"));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, [this, dialog, name, id = profile.id] {
        // The change waits its turn with the model's other writes to the configuration.
        onGuiThread(this,
                    runSerialJob([paths = model_.paths(), id, text = name->text().toStdString()]()
                                     -> std::optional<std::string> {
                        try {
                            ProfileManager(paths, std::make_shared<LiveProcessInspector>()).rename(id, text);
                            return std::nullopt;
                        } catch (const std::exception& error) {
                            return std::string(error.what());
                        }
                    }),
                    [this, id](std::optional<std::string> failure) {
                        // The line is looked up now, not when the job began, because the rows may
                        // have changed since. It must come before the next statement, which moves
                        // `failure` away. On success that statement passes no value, so an earlier
                        // error doesn't stay in the model.
                        refusals_->show(refusalLineOf(id), failure);
                        model_.setActionError(std::move(failure));
                        model_.reloadConfig();
                    });
        dialog->accept();
    });
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (renameDialog_ == dialog) renameDialog_ = nullptr;
    });
    dialog->open();
}

// The wording follows isDefault(): such a profile is merely forgotten, while another is logged out
// and loses its folder to the Trash.
void ProfilesPane::confirmRemove(const Profile& profile) {
    delete removeDialog_;
    const QString id = PlainText::oneLine(profile.id.rawValue);
    auto* box = messageBox(window(), QStringLiteral("Remove ") + id + QLatin1Char('?'),
                           profile.isDefault() ? QStringLiteral("Zumbrel forgets it and points projects that used it "
                                                                "back to auto. Your default login is unchanged.")
                                               : QStringLiteral("Zumbrel logs it out, moves its folder to the Trash, "
                                                                "and points projects that used it back to auto."));
    removeDialog_ = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = box->addButton(profile.isDefault() ? QStringLiteral("Remove from Zumbrel")
                                                      : QStringLiteral("Remove Profile"),
                                  QMessageBox::DestructiveRole);
    // Return and Escape both keep the profile: removing it takes a click.
    cancelByDefault(*box, box->addButton(QMessageBox::Cancel));
    makeRoomForTitle(*box);
    // The profile is captured by value, because the caller's copy is gone long before the user
    // answers. Tying the result to this page means no error box is opened once the page has been
    // destroyed.
    connect(remove, &QAbstractButton::clicked, this, [this, profile] {
        onGuiThread(this, model_.remove(profile), [this](std::optional<std::string> failure) {
            if (failure) showRemovalError(*failure);
        });
    });
    connect(box, &QObject::destroyed, this, [this, box] {
        if (removeDialog_ == box) removeDialog_ = nullptr;
    });
    box->open();
}

void ProfilesPane::showRemovalError(const std::string& text) {
    delete errorDialog_;
    // The message is put on one line, since control characters in it could otherwise break up the
    // box.
    auto* box = messageBox(window(), QStringLiteral("Couldn't remove"), PlainText::oneLine(text));
    errorDialog_ = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QMessageBox::Ok);
    makeRoomForTitle(*box);
    connect(box, &QObject::destroyed, this, [this, box] {
        // As with the other dialogs, the member is cleared only if it still points to this box.
        if (errorDialog_ == box) errorDialog_ = nullptr;
    });
    box->open();
}

}  // namespace zumbrel
