#ifndef CLIENT_UI_FILE_ITEM_DELEGATE_H
#define CLIENT_UI_FILE_ITEM_DELEGATE_H

#include <QStyledItemDelegate>

namespace client {

// Edits a name in the file list: an editor showing the entry's icon that refuses the characters
// no file name may hold.
class FileItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FileItemDelegate(QObject* parent = nullptr);
    ~FileItemDelegate() final;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const final;
    void setEditorData(QWidget* editor, const QModelIndex& index) const final;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const final;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const final;

    // The text of the warning shown when a refused character is entered.
    static QString invalidCharactersMessage();

signals:
    void editFinished();
};

} // namespace client

#endif // CLIENT_UI_FILE_ITEM_DELEGATE_H
