#ifndef CLIENT_UI_SYS_INFO_FORM_H
#define CLIENT_UI_SYS_INFO_FORM_H

#include <QStringList>

class QAction;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace client {

// The form of a category page: a tree filling the page and the copy actions of its context
// menu. Texts are translated in the context of the form's name ("SysInfoServices", ...).
class SysInfoForm
{
public:
    enum class Family
    {
        PARAMETER,  // "Copy Row", "Copy Name", "Copy Value" (column 1)
        LIST,       // "Copy Row", "Copy Value" (the column the mouse last entered)
        LIST_SEARCH // as LIST, then a separator and "Search in Google"
    };

    struct Options
    {
        Family family = Family::PARAMETER;
        const char* form_name = "";
        QStringList headers;           // Untranslated header texts, column 0 first.
        const char* search_action = ""; // Object name of the search action (LIST_SEARCH).
        bool flat = false;             // Indentation 0.
        bool sorting = false;          // Sorting on, with the header's sort indicator.
    };

    explicit SysInfoForm(const Options& options);

    void setupUi(QWidget* widget);
    void retranslateUi(QWidget* widget);

    // The actions in menu order; nullptr marks the separator.
    QList<QAction*> menuActions() const;

    Family family() const { return options_.family; }

    QVBoxLayout* verticalLayout = nullptr;
    QTreeWidget* tree = nullptr;
    QAction* action_copy_row = nullptr;
    QAction* action_copy_name = nullptr;  // Parameter family only.
    QAction* action_copy_value = nullptr;
    QAction* action_search = nullptr;     // Search family only.

private:
    const Options options_;
};

} // namespace client

#endif // CLIENT_UI_SYS_INFO_FORM_H
