#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <optional>

class QAbstractButton;
class QLabel;

namespace zumbrel {

class WindowRequests;
class ZumbrelMark;

// The About section: the mark, the name, the version with its build and where the data lives,
// and a button that runs the getting-started tour again. It keeps nothing and writes nothing.
class AboutPane final : public QWidget {
public:
    // `dataHome`: the home folder in use, as the user would write it ("~/.zumbrel", or the folder
    // ZUMBREL_HOME names).
    AboutPane(WindowRequests& requests, const QString& dataHome, bool scrollable = true, QWidget* parent = nullptr);

    // Where the data lives: "Your data stays in " and the home in use.
    static QString dataNote(const QString& dataHome);

    // "Version 1.2", or "Version 1.2 (57)" with a build that is neither empty nor the version.
    static QString versionLine(const QString& version, const std::optional<QString>& build);

    ZumbrelMark* mark() const { return mark_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* dataNote() const { return dataNote_; }
    QAbstractButton* gettingStartedButton() const { return gettingStarted_; }

private:
    ZumbrelMark* mark_;
    QLabel* name_;
    QLabel* version_;
    QLabel* dataNote_;
    QAbstractButton* gettingStarted_;
};

}  // namespace zumbrel
