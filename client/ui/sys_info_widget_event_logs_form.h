/*
 * Completes the nested type that the page class only declares and holds through a unique_ptr, so
 * the page's destructor has to be compiled where this definition is visible. Code that reaches the
 * widgets through form() needs this header as well as the class's own.
 */
#ifndef CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_FORM_H
#define CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_FORM_H

#include "client/ui/sys_info_widget_event_logs.h"

// Declared outside namespace client, or the names would become new client types instead of Qt's.
class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace client {

// The form of the event-log page: the paging and type bar, the list and the description pane.
struct SysInfoWidgetEventLogs::Form
{
    void setupUi(QWidget* widget);
    void retranslateUi(QWidget* widget);

    QVBoxLayout* verticalLayout_2 = nullptr;
    QFrame* frame_filter = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* button_prev = nullptr;
    QPushButton* button_next = nullptr;
    QComboBox* combobox_page = nullptr;
    QLabel* label_type = nullptr;
    QComboBox* combobox_type = nullptr;
    QSplitter* splitter = nullptr;
    QTreeWidget* tree = nullptr;
    QFrame* frame_description = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_description = nullptr;
    QPlainTextEdit* edit_description = nullptr;
    QAction* action_copy_row = nullptr;
    QAction* action_copy_value = nullptr;
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_WIDGET_EVENT_LOGS_FORM_H
