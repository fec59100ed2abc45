#ifndef CLIENT_UI_SYS_INFO_WIDGET_H
#define CLIENT_UI_SYS_INFO_WIDGET_H

#include "proto/system_info.pb.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <string>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace client {

class SysInfoForm;

// The base of the category pages of the system-information window. A page names its category,
// builds the request for it and rebuilds its tree from every reply for that category.
class SysInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SysInfoWidget(QWidget* parent);
    ~SysInfoWidget() override;

    // The category's GUID text, upper case, without braces.
    virtual std::string category() const = 0;
    virtual proto::system_info::SystemInfoRequest request() const;
    virtual void setSystemInfo(const proto::system_info::SystemInfo& system_info) = 0;
    virtual QTreeWidget* treeWidget() = 0;

    static QString sizeToString(int64_t size);
    static QString speedToString(uint64_t speed);
    static QString delayToString(uint64_t delay);
    static void copyRow(QTreeWidgetItem* item);
    static void copyColumn(QTreeWidgetItem* item, int column);
    static void searchInGoogle(const QString& text);
    static QString urlEncode(const QString& str);
    // The web search the pages open; %1 takes the encoded text.
    static QString searchUrl(const QString& text);
    static QTreeWidgetItem* createParameterItem(const QString& label, const QString& value);
    static QTreeWidgetItem* createParameterItem(const QString& label, const std::string& value);

    // A group row: |icon| goes into column 0 of the group, of its children and of theirs.
    static QTreeWidgetItem* createGroupItem(const QIcon& icon, const QString& name,
                                            const QList<QTreeWidgetItem*>& children);

    int currentColumn() const { return current_column; }

signals:
    void systemInfoRequest(const proto::system_info::SystemInfoRequest& request);

protected slots:
    // The menu of the page's actions for the row under |point| (tree-viewport coordinates).
    void onContextMenu(const QPoint& point);

protected:
    // Makes the connections of the form's family. |search_column| is the column whose text the
    // search action looks up.
    void connectForm(SysInfoForm* form, int search_column = 0);

    // For pages with a form of their own: the tree and the actions of its context menu
    // (nullptr marks a separator).
    void setMenu(QTreeWidget* tree, const QList<QAction*>& actions);

    // Clears the tree; returns false (after disabling the tree) when the reply has no section
    // for the page. A present section enables the tree again.
    static bool beginFill(QTreeWidget* tree, bool has_section);

    // Adds |items| at once; with sorting on, sorts them once afterwards.
    static void addRows(QTreeWidget* tree, const QList<QTreeWidgetItem*>& items);

    int current_column = 0;

private:
    QTreeWidget* menu_tree_ = nullptr;
    QList<QAction*> menu_actions_;
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_H
