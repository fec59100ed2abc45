#ifndef HOST_UI_USER_TREE_ITEM_H
#define HOST_UI_USER_TREE_ITEM_H

#include "base/peer/user.h"

#include <QTreeWidgetItem>

namespace host {

// One account in the users list of the settings dialog; holds the account until it is saved.
class UserTreeItem final : public QTreeWidgetItem
{
public:
    explicit UserTreeItem(const base::User& user);
    ~UserTreeItem() final = default;

    void updateItem();

    base::User user;
};

} // namespace host

#endif // HOST_UI_USER_TREE_ITEM_H
