/*
 * Keeps the list of registered projects in step with the model and puts one project's page in its
 * place while that project is open. The model's config, snapshot and clock signals all lead to
 * updateRows, which matches rows to projects by path. A click on a row, a request waiting in the
 * model and the constructor's openOn all go through open, which first closes the page that is
 * there. closePage undoes what open did and is also what the page calls to leave. Refused adds and
 * refused removals are followed on two separate lines.
 */
#include "app/editing/ProjectsPane.hpp"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/editing/ProjectListRow.hpp"
#include "app/editing/ProjectPage.hpp"
#include "app/kit/Environment.hpp"
#include "app/kit/Layouts.hpp"
#include "app/kit/PlainButton.hpp"
#include "app/kit/RefusalLines.hpp"
#include "app/kit/SettingsBlocks.hpp"
#include "app/kit/Shapes.hpp"
#include "app/kit/Theme.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/ProjectEditorModel.hpp"

namespace zumbrel {
namespace {

// "+ Add Folder": white semibold text on a violet capsule with a soft violet shadow below it.
class AddFolderLabel final : public QWidget {
public:
    AddFolderLabel() {
        setFont(Theme::font(12, QFont::DemiBold));
        // The label lies inside the button, so the mouse has to pass through it for the button to
        // get the hover and the click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The last 4 is taken off again in paintEvent, so the two must change together: with text 15
    // high the widget is 31 and the capsule 27.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Room under the capsule for its shadow.
        return {metrics.horizontalAdvance(text()) + 2 * 12, metrics.height() + 2 * 6 + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme scheme = environment::colorScheme(this);
        const QColor violet = Theme::violet(scheme);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF capsule(0, 0, width(), height() - 4);
        // The shadow: the violet at 0.35, blurred over 4 points, 2 points down.
        for (int ring = 4; ring >= 1; --ring) {
            // The rings overlap, so the tone is strongest where all four lie on each other, about
            // 0.31 (1 - 0.9125^4), and thins out to a single ring's 0.0875 at the edge.
            painter.setBrush(Theme::withOpacity(violet, 0.35 / 4));
            // Ring 4 is the largest: moved down 2 and grown by 2, it ends 4 below the capsule,
            // just at the widget's bottom edge. At the sides it would stick out by 2, so the
            // rectangle is cut to the widget before it is rounded.
            painter.drawPath(Capsule(capsule.translated(0, 2).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0)
                                         .intersected(QRectF(rect()))));
        }
        painter.setBrush(violet);
        painter.drawPath(Capsule(capsule));
        painter.setPen(Theme::onFill(scheme));
        painter.setFont(font());
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    static QString text() { return QStringLiteral("+ Add Folder"); }
};

}  // namespace

// Members are initialised in the order the class declares them, so refusals_ has to stay ahead of
// the two lines it makes, and group_ ahead of rows_, which takes its layout. The cast holds only
// while that layout is a QVBoxLayout.
ProjectsPane::ProjectsPane(AppModel& model, bool scrollable, std::optional<Project::Registration> openOn,
                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      scrollable_(scrollable),
      refusals_(new RefusalLines(this)),
      addRefused_(refusals_->make(Insets::caption)),
      listRefused_(refusals_->make(Insets::caption)),
      group_(new SettingsGroup({})),
      rows_(*static_cast<QVBoxLayout*>(group_->layout()), [] { return new SettingsDivider; }) {
    layout_ = tightColumn(this, 0);

    add_ = new PlainButton(new AddFolderLabel);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setAccessibleName(QStringLiteral("+ Add Folder"));
    connect(add_, &QAbstractButton::clicked, this,
            [this] { refusals_->follow(addRefused_, model_.chooseProjectFolders()); });
    auto* header = new PaneHeader(QStringLiteral("Projects"),
                                  KeyText("Folders you launch from, and which account each tool uses there."), add_);
    auto* note = new PaneNote(KeyText("Zumbrel never looks for folders on its own. Subfolders use their project's "
                                      "choice. Run `zumbrel add` in a terminal to add the folder you're in."));
    list_ = new PaneScroll(scrollable_, {RefusalLines::above(header, addRefused_),
                                         RefusalLines::above(group_, listRefused_), note});
    layout_->addWidget(list_);

    for (const auto changed : {&AppModel::configChanged, &AppModel::snapshotsChanged, &AppModel::nowChanged})
        connect(&model_, changed, this, [this] { updateRows(); });
    connect(&model_.requests(), &WindowRequests::projectPageRequestChanged, this, [this] { takeRequest(); });
    updateRows();
    // Comes last because open hides list_ and adds to layout_, so both must exist by now.
    if (openOn) open(*openOn);
}

void ProjectsPane::updateRows() {
    const std::vector<ProjectsViewModel::Row> rows = model_.projectRows();
    rows_.update(
        rows, [](const ProjectsViewModel::Row& row) { return row.path; },
        [this](const ProjectsViewModel::Row& row) {
            // Opens the project as the row shows it then.
            auto* view = new ProjectListRow(model_, row, [this, path = row.path] {
                // Looks the row up by path at the click, since setRow may have given it newer data
                // than the row captured when it was made. If the project has gone by then, the
                // click does nothing.
                if (const ProjectListRow* shown = rows_.find(path))
                    open(Project::Registration{shown->row().path, shown->row().addedAt});
            });
            view->onRemoving([this](const auto& removed) { refusals_->follow(listRefused_, removed); });
            return view;
        },
        [](ProjectListRow& view, const ProjectsViewModel::Row& row) { view.setRow(row); });
    // The check on empty_ keeps repeated updates of an empty list from adding the text again.
    if (rows.empty() && empty_ == nullptr) {
        QLabel* text = plainLabel(
            QStringLiteral("No projects yet. Add a folder to choose which accounts each tool uses there."),
            Theme::font(12), Theme::secondary);
        text->setWordWrap(true);
        text->setContentsMargins(14, 14, 14, 14);
        empty_ = text;
        group_->layout()->addWidget(text);
    } else if (!rows.empty() && empty_ != nullptr) {
        // Out of the layout at once and forgotten, so that the next time the list is empty a new
        // label is made.
        group_->layout()->removeWidget(empty_);
        dropLater(empty_);
        empty_ = nullptr;
    }
}

// Runs at each show and catches a request set before this pane was there to hear the signal.
void ProjectsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeRequest();
}

void ProjectsPane::takeRequest() {
    const auto request = model_.requests().projectPageRequest();
    if (!request) return;
    // Cleared before opening: a later show must not open the page again, and if clearing sends the
    // change signal, the nested call finds nothing and returns.
    model_.requests().setProjectPageRequest(std::nullopt);
    open(*request);
}

void ProjectsPane::open(const Project::Registration& registration) {
    closePage();
    std::unique_ptr<ProjectEditorModel> made = ProjectEditorModel::make(registration, model_.paths(), model_.snapshots());
    // closePage has already brought the list back, so leaving here shows the list.
    if (!made) return;
    editor_ = made.release();
    // Ownership passes from the unique_ptr to the pane, which deletes the editor with itself if a
    // page is still open then.
    editor_->setParent(this);
    page_ = new ProjectPage(model_, *editor_, scrollable_, [this] { closePage(); });
    list_->hide();
    layout_->addWidget(page_);
    page_->setFocus();
}

void ProjectsPane::closePage() {
    // The page may be closing from one of its own buttons: it and its editor go on the next turn.
    if (page_ != nullptr) {
        page_->hide();
        page_->deleteLater();
        page_ = nullptr;
    }
    if (editor_ != nullptr) {
        // Posted after the page's deletion, so the page, which holds a reference to the editor, is
        // destroyed first.
        editor_->deleteLater();
        editor_ = nullptr;
    }
    list_->show();
}

}  // namespace zumbrel
