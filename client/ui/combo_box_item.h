#ifndef CLIENT_UI_COMBO_BOX_ITEM_H
#define CLIENT_UI_COMBO_BOX_ITEM_H

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// One row of the address drop-down: an icon, the address, a favourite star and a delete button.
// The address goes into |text_label| and the row's index into |index| after construction.
class ComboBoxItem final : public QWidget
{
    Q_OBJECT

public:
    explicit ComboBoxItem(QWidget* parent = nullptr);
    ~ComboBoxItem() final;

    // Shows the star as marked.
    void setCollected();

    QLabel* icon_label;
    QLabel* text_label;
    QPushButton* collection_button;
    QPushButton* delete_button;
    QHBoxLayout* layout;
    int index = 0;

signals:
    void chooseAccount(const QString& address);
    void itemClicked(const QString& address);
    void deleteAddress(const QString& address, int i);
    void collectionAddress(const QString& address);

protected:
    void mouseReleaseEvent(QMouseEvent* event) final;

private:
    Q_DISABLE_COPY(ComboBoxItem)
};

#endif // CLIENT_UI_COMBO_BOX_ITEM_H
