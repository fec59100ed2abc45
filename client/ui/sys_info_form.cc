/*
 * Builds the widgets of a category page in code from an Options value: setupUi creates the
 * actions, the layout and the tree, then calls retranslateUi for their texts. The chosen family
 * decides which optional actions exist; the others stay null, and the later methods test the
 * pointers instead of the family. The page widget is the Qt parent of what is created, so the form
 * only borrows these pointers and they last as long as that widget.
 */
#include "client/ui/sys_info_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace client {

namespace {

// Every form translates its menu in its own context, as a designer form would; the list lets the
// translation tools find the texts there.
[[maybe_unused]] const char* const kMenuTexts[] = {
    QT_TRANSLATE_NOOP("SysInfoEnvVars", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoEnvVars", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoEnvVars", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoLicenses", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoLicenses", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoLicenses", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoMonitors", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoMonitors", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoMonitors", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoNetAdapters", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoNetAdapters", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoNetAdapters", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoNetShares", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoNetShares", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoNetShares", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoPowerOptions", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoPowerOptions", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoPowerOptions", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoPrinters", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoPrinters", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoPrinters", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoSummary", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoSummary", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoSummary", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoVideoAdapters", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoVideoAdapters", "Copy Name"),
    QT_TRANSLATE_NOOP("SysInfoVideoAdapters", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoConnections", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoConnections", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoDrivers", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoDrivers", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoOpenFiles", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoOpenFiles", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoRoutes", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoRoutes", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoServices", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoServices", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoApplications", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoApplications", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoApplications", "Search in Google"),
    QT_TRANSLATE_NOOP("SysInfoDevices", "Copy Row"),
    QT_TRANSLATE_NOOP("SysInfoDevices", "Copy Value"),
    QT_TRANSLATE_NOOP("SysInfoDevices", "Search in Google"),
};

} // namespace

// The copy is const, so family, headers and flags are fixed for the form's life. The form name and
// the search action's name are copied as pointers only, so the strings behind them have to outlive
// the form.
SysInfoForm::SysInfoForm(const Options& options)
    : options_(options)
{
}

// Runs once per form and before retranslateUi and menuActions, as they use the pointers set here;
// a second call would overwrite the pointers with new objects.
void SysInfoForm::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QString::fromLatin1(options_.form_name));
    widget->resize(715, 495);

    action_copy_row = new QAction(widget);
    action_copy_row->setObjectName(QStringLiteral("action_copy_row"));
    if (options_.family == Family::PARAMETER)
    {
        action_copy_name = new QAction(widget);
        action_copy_name->setObjectName(QStringLiteral("action_copy_name"));
    }
    action_copy_value = new QAction(widget);
    action_copy_value->setObjectName(QStringLiteral("action_copy_value"));
    if (options_.family == Family::LIST_SEARCH)
    {
        action_search = new QAction(widget);
        action_search->setObjectName(QString::fromLatin1(options_.search_action));
    }

    verticalLayout = new QVBoxLayout(widget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Without margins the tree reaches the edges of the page.
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    tree = new QTreeWidget(widget);
    tree->setObjectName(QStringLiteral("tree"));
    // The tree shows no menu itself: it emits customContextMenuRequested, and the handler can
    // build the menu from menuActions.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setProperty("showDropIndicator", QVariant(false));
    tree->setIconSize(QSize(16, 16));
    if (options_.flat)
        tree->setIndentation(0);
    if (options_.sorting)
    {
        // Qt's header starts with a descending indicator: lists open A to Z by the first column.
        tree->header()->setSortIndicator(0, Qt::AscendingOrder);
        // Enabling sorting sorts at once by the header's current indicator, so the indicator is
        // set first.
        tree->setSortingEnabled(true);
        tree->header()->setProperty("showSortIndicator", QVariant(true));
    }
    tree->setColumnCount(options_.headers.size());
    verticalLayout->addWidget(tree);

    retranslateUi(widget);
}

// Can be called again after a language change, since it sets texts only and creates nothing.
void SysInfoForm::retranslateUi(QWidget* widget)
{
    auto tr = [this](const QString& text)
    {
        // A text is found only if it was extracted under this form's name; otherwise Qt returns
        // the source text itself and the menu or header reads in English.
        return QCoreApplication::translate(options_.form_name, text.toUtf8().constData());
    };

    widget->setWindowTitle(QString());
    action_copy_row->setText(tr(QStringLiteral("Copy Row")));
    if (action_copy_name)
        action_copy_name->setText(tr(QStringLiteral("Copy Name")));
    action_copy_value->setText(tr(QStringLiteral("Copy Value")));
    if (action_search)
        action_search->setText(tr(QStringLiteral("Search in Google")));

    QTreeWidgetItem* header = tree->headerItem();
    // setupUi took the column count from the same list, so each index is valid; an empty list
    // skips the loop.
    for (int column = options_.headers.size() - 1; column >= 0; --column)
        header->setText(column, tr(options_.headers[column]));
}

// A parameter form gives row, name, value; a list form gives row, value; a search form gives row,
// value, nullptr, search.
QList<QAction*> SysInfoForm::menuActions() const
{
    QList<QAction*> actions{ action_copy_row };
    if (action_copy_name)
        actions.append(action_copy_name);
    actions.append(action_copy_value);
    if (action_search)
    {
        actions.append(nullptr);
        actions.append(action_search);
    }
    return actions;
}

} // namespace client
