#pragma once

#include <QtWidgets/QWidget>

namespace zumbrel {

// A project's folder mark: a white folder on a blue rounded square, grey while the folder is
// missing.
class FolderTile final : public QWidget {
public:
    FolderTile(int side, int radius, int symbol, bool exists = true, QWidget* parent = nullptr);

    bool exists() const { return exists_; }
    void setExists(bool exists);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
    bool exists_;
};

}  // namespace zumbrel
