#ifndef HOST_UI_SETTINGS_PAGE_UTIL_H
#define HOST_UI_SETTINGS_PAGE_UTIL_H

#include <QCoreApplication>

#include <filesystem>

class QComboBox;
class QString;
class QWidget;

namespace host {

class HostSettings;

// Small steps every host settings page takes the same way.
class SettingsPageUtil
{
    Q_DECLARE_TR_FUNCTIONS(SettingsPageUtil)

public:
    static void showWarning(QWidget* parent, const QString& text);
    // True when the user answers yes; no is the default button.
    static bool askQuestion(QWidget* parent, const QString& text);

    // Whether the settings file can be replaced, checked without opening it for writing (which
    // could empty the live file): the file itself and its folder, which takes the new file.
    static bool canReplaceFile(const std::filesystem::path& path);

    // Selects the item whose data equals |value|; without one the current item stays.
    static void selectItemByData(QComboBox* combo_box, qint64 value);
    static qint64 currentData(const QComboBox* combo_box);

    // The choices of the one-time password change (minutes, 0 on reboot), of the automatic
    // connection confirmation (seconds, 0 never) and of the action without a user (0 accept,
    // 1 reject).
    static void addOneTimePasswordChangeItems(QComboBox* combo_box);
    static void addAutoConfirmItems(QComboBox* combo_box);
    static void addNoUserActionItems(QComboBox* combo_box);

    // Turns on the settings password |password|; false (|settings| untouched) when it cannot
    // be hashed.
    static bool setPassword(HostSettings* settings, const QString& password);
    // Turns the settings password off.
    static void clearPassword(HostSettings* settings);

private:
    SettingsPageUtil() = delete;
};

} // namespace host

#endif // HOST_UI_SETTINGS_PAGE_UTIL_H
