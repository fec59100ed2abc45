<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ChangePasswordDialog</name>
    <message>
        <source>Change Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Old password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password (repeat):</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckPasswordDialog</name>
    <message>
        <source>Password Protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configuration is password protected. Enter the password to view and change the configuration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Common</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incoming port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current service state:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use custom update server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password Protection of Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One-time Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable one-time password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters count:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require confirmation when connected to a computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic confirmation of connection via:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If there is no active user:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable Orvel shutdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable the use of a router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Public Key:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A router is required to connect to a computer if there is no direct connection (bypass NAT). Orvel does not provide a public router, but you can install your own. You can download the router on the &lt;a href=&quot;https://orvel.org&quot;&gt;official website&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add new user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preffered video capturer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectConfirmDialog</name>
    <message>
        <source>Confirmation of connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HostServiceControl</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not access the service.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service could not be stopped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Orvel Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online Help...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show icons in menus</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NotifierWindow</name>
    <message>
        <source>Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock mouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect all</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RouterStateTexts</name>
    <message>
        <source>Router is disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to a router %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to a router %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to router %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to a router...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to a router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsPageUtil</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 5 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 30 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 1 hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 6 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 12 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 24 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>15 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>45 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>60 seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reject connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsUtil</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configuration was successfully imported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configuration was successfully exported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source settings file does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to read the source file: the file is damaged or has an unknown format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The existing settings will be overwritten. Continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to write the target file.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserDialog</name>
    <message>
        <source>User Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password (repeat):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable User Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allowed Session Types:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserListEditor</name>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete user &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::ChangePasswordDialog</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must enter your old password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You entered an incorrect old password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The passwords entered do not match.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::CheckPasswordDialog</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You entered an incorrect password.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::ConfigDialog</name>
    <message>
        <source>Service configuration changed. For the changes to take effect, you must restart the service. Restart the service now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Letters and digits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Letters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while processing the password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON-files (*.json)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The configuration can not be written. Make sure that you have sufficient rights to write.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect router address entered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect router public key entered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current service state: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service could not be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service could not be installed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::ConnectConfirmDialog</name>
    <message>
        <source>User %1 (%2) is trying to connect to your computer with %3 session type.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow the connection?</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The connection will be automatically accepted after %n seconds.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The connection will be automatically rejected after %n seconds.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>host::MainWindow</name>
    <message>
        <source>Orvel Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you exit from Orvel, it will not be possible to connect to this computer until you turn on the computer or Orvel again manually. Do you really want to exit the application?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::NotifierWindow</name>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock mouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock mouse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock keyboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::RecordingNotice</name>
    <message>
        <source>User &quot;%1&quot; (%2) started screen recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User &quot;%1&quot; (%2) stopped screen recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvel Host</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>host::UserDialog</name>
    <message>
        <source>Double-click to change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user name can not be empty and can contain only alphabet characters, numbers and _, -, ., @ characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The username you entered already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The passwords you entered do not match.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Password can not be empty and should not exceed %n characters.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Password you entered does not meet the security requirements!</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The password must contain lowercase and uppercase characters, numbers and should not be shorter than %n characters.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Do you want to continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to enter a different password?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown internal error when creating or modifying a user.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
