#ifndef CLIENT_UI_QR_COMBOBOX_H
#define CLIENT_UI_QR_COMBOBOX_H

#include <QVariant>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QListWidget;

namespace client {

// The editable address box of the main window. Its drop-down shows the recent computers as rows
// with a favourite star and a delete button; the box keeps no list of its own: the main window
// fills it and reacts to the two signals.
class QRCombobox final : public QWidget
{
    Q_OBJECT

public:
    explicit QRCombobox(QWidget* parent = nullptr);
    ~QRCombobox() final;

    // Appends a row; its index is the number of rows before it.
    void addAddressItem(const QString& address, const QVariant& data, bool favourite);
    // Unmarks the star of the first row showing |address|.
    void clearCollection(const QString& address);

    QHBoxLayout* layout;
    // The drop-down list; its rows are the address rows.
    QListWidget* list_widget;
    // The box itself; its current text is the address to connect to.
    QComboBox* combo_box;

signals:
    void deleteAddress(const QString& address, int index);
    void collectionAddress(const QString& address);

private:
    Q_DISABLE_COPY(QRCombobox)
};

} // namespace client

#endif // CLIENT_UI_QR_COMBOBOX_H
