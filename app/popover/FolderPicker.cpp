#include "app/popover/FolderPicker.hpp"

#include <QtCore/QPromise>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <memory>

namespace zumbrel::FolderPicker {

QFuture<std::optional<QString>> pick(const ProfileID& profile, const QString& start) {
    // The desktop's own dialog may be a separate process that a test or a bare session lacks, and
    // it would not keep to the one-folder rule on every desktop: Qt's own panel does.
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Choose a folder to start %1 in.")
                                                .arg(QString::fromStdString(profile.rawValue)),
                                   start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Launch"));

    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    promise->start();
    // The caller resumes once: on the panel's answer, or, should the panel be destroyed without
    // one (the app quitting), with none.
    auto resume = [promise](std::optional<QString> folder) {
        if (promise->future().isFinished()) return;
        promise->addResult(std::move(folder));
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, resume](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) resume(chosen.front());
        else resume(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [resume] { resume(std::nullopt); });

    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return future;
}

}  // namespace zumbrel::FolderPicker
