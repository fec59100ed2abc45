#ifndef CLIENT_UI_ADDRESS_BAR_H
#define CLIENT_UI_ADDRESS_BAR_H

#include "proto/file_transfer.pb.h"

#include <QComboBox>

class QLineEdit;
class QTreeView;

namespace client {

class AddressBarModel;

// The path of a file panel: shows the current folder and offers "Computer" with the drives of
// its side in a drop-down tree.
class AddressBar final : public QComboBox
{
    Q_OBJECT

public:
    explicit AddressBar(QWidget* parent = nullptr);
    ~AddressBar() final;

    void setCurrentPath(const QString& path);
    QString currentPath() const;
    void setDriveList(const proto::DriveList& list);

    AddressBarModel* addressBarModel() const { return model_; }

    void showPopup() final;

signals:
    void pathChanged(const QString& path);

public slots:
    void onPathIndexChanged(const QModelIndex& index);

private:
    QLineEdit* edit_;
    QTreeView* view_;
    AddressBarModel* model_;
};

} // namespace client

#endif // CLIENT_UI_ADDRESS_BAR_H
