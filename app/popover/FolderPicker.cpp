#include "app/popover/FolderPicker.hpp"

#include <QtCore/QPromise>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <memory>

namespace zumbrel::FolderPicker {

namespace {

// A free-standing folder panel brought to the front; `chosen` is given the folders once, on the
// panel's answer (none when it was cancelled), or with none should the panel be destroyed
// without one (the app quitting).
template <class Result>
QFuture<Result> open(const QString& title, const QString& start, const QString& accept, bool several,
                     std::function<Result(const QStringList& folders)> chosen) {
    // The desktop's own dialog may be a separate process that a test or a bare session lacks, and
    // it would not keep to the folders-only rule on every desktop: Qt's own panel does.
    auto* dialog = new QFileDialog(nullptr, title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, accept);
    // The folder mode picks one; its views take several when asked to.
    if (several)
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    auto resume = [promise, chosen](const QStringList& folders) {
        if (promise->future().isFinished()) return;
        promise->addResult(chosen(folders));
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, resume](int result) {
        resume(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    QObject::connect(dialog, &QObject::destroyed, [resume] { resume({}); });

    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return future;
}

}  // namespace

QFuture<std::optional<QString>> pick(const ProfileID& profile, const QString& start) {
    return open<std::optional<QString>>(
        QStringLiteral("Choose a folder to start %1 in.").arg(QString::fromStdString(profile.rawValue)), start,
        QStringLiteral("Launch"), false, [](const QStringList& folders) -> std::optional<QString> {
            if (folders.isEmpty()) return std::nullopt;
            return folders.front();
        });
}

QFuture<std::vector<QString>> pickProjects(const QString& start) {
    return open<std::vector<QString>>(QStringLiteral("Choose project folders. Each tool starts on auto."), start,
                                      QStringLiteral("Add"), true, [](const QStringList& folders) {
                                          return std::vector<QString>(folders.begin(), folders.end());
                                      });
}

}  // namespace zumbrel::FolderPicker
