<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AuthorizationDialog</name>
    <message>
        <source>Authorization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One-time password connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Client</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote computer address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote computer port.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password of user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session type. Possible values: desktop-manage, desktop-view, file-transfer, system-info, text-chat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type of codec. Possible values: vp8, vp9, zstd.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Color depth. Possible values: 3, 6, 8, 16, 32.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compression ratio. Possible values: 1-22.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable audio. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable cursor shape. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable cursor position. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable clipboard. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable desktop effects. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable desktop wallpaper. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable or disable font smoothing. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear clipboard at disconnect. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock computer at disconnect. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block remote input. Possible values: 0 or 1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvel Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect value for &quot;%1&quot;. Possible values: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An invalid computer address was entered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A host ID was entered, but the router was not configured. You need to configure your router before connecting.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClientHostWindow</name>
    <message>
        <source>Ravlin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router is disabled</source>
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
        <source>New password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version 2.10.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Orvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Online Help...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client Settings...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show icons in menus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log In...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClientSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use a router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address:</source>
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
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;A router is required to connect to a computer if there is no direct connection (bypass NAT). Orvel does not provide a public router, but you can install your own.&lt;/p&gt;&lt;p&gt;You can download the router on the &lt;a href=&quot;https://orvel.org&quot;&gt;official website&lt;/a&gt;.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClientUserLoginDialog</name>
    <message>
        <source>UserLogin</source>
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
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DesktopConfigDialog</name>
    <message>
        <source>Session Configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show shape of remote cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show position of remote cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable desktop effects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable desktop wallpaper</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable font smoothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear clipboard at disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock computer at disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Block remote input</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileError</name>
    <message>
        <source>Successfully completed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No logged in user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid directory or file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path already exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No drives found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open file for reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create or replace file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drive not ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error code</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileNameEditor</name>
    <message>
        <source>The name can not contain characters %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FilePanel</name>
    <message>
        <source>Panel Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse to parent folder (Backspace)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh (F5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create a new folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete selected object(s) (Delete)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send selected object(s) (F11)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileRemoveDialog</name>
    <message>
        <source>Deleting Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating a list of files to delete...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileTransferDialog</name>
    <message>
        <source>File Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Task: Creating a list of files to copy...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From: ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To: ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Item:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Host</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host settings can only be changed with administrator rights.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application integrity check failed. Components are missing or damaged.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecordSettingsDialog</name>
    <message>
        <source>Recording Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically start recording sessions on connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write path:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatisticsDialog</name>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SystemInfoWindow</name>
    <message>
        <source>System Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save (Ctrl+S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print (Ctrl+P)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh (F5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateSettingsDialog</name>
    <message>
        <source>Update Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates on startup</source>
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
</context>
<context>
    <name>UserDeviceInfoPanel</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::AddressBar</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An incorrect path to the folder was entered.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::AddressBarModel</name>
    <message>
        <source>Home Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optical Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removable Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RAM Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Drive</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::ApiConsole</name>
    <message>
        <source>Invalid web service address</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::AuthorizationDialog</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::ClientHostWindow</name>
    <message>
        <source>Ravlin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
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
    <message>
        <source>Orvel Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A host ID was entered, but the router was not configured. You need to configure your router before connecting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An invalid computer address was entered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This version of the program is too old. The program will now exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host settings can only be changed by an administrator of this computer. Your account is not allowed to act as an administrator, or the request was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The host settings need administrator rights, but this computer offers no way to obtain them (the program &quot;pkexec&quot; is missing).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::ClientSettingsDialog</name>
    <message>
        <source>An invalid router address was entered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user name can not be empty and can contain only alphabet characters, numbers and _, -, . characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::ClientUserLoginDialog</name>
    <message>
        <source>The user name or password must not be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logging in...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::ConfigDialog</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The settings are protected by a password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock</source>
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
        <source>Save</source>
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
    <message>
        <source>The configuration can not be written. Make sure that you have sufficient rights to write.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while processing the password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service configuration changed. For the changes to take effect, you must restart the service. Restart the service now?</source>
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
</context>
<context>
    <name>client::DesktopPanel</name>
    <message>
        <source>Lock toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic window size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to full screen mode or back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic scrolling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Ctrl+Alt+Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save screenshot...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send key combinations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power control</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logoff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reboot (Safe mode)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reboot in safe mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste clipboard as keystrokes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording settings...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor %1 (primary)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to shutdown the remote computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to reboot the remote computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to reboot the remote computer in Safe Mode?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to end the user session on the remote computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to lock the user session on the remote computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::FileListModel</name>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::FilePanel</name>
    <message>
        <source>Failed to get list of drives: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get list of files: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create directory: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to rename item: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 object(s) selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Send	F11</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete	Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Create Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder name can not be empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name contains invalid characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected items?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::FileRemoveDialog</name>
    <message>
        <source>Deleting: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete &quot;%1&quot;: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while retrieving the list of files: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::FileTransferDialog</name>
    <message>
        <source>An error occurred while building the file queue for copying</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create directory &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to read file &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error type while copying files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Task: Copying items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Task: Cancel transfer of files.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::QtDesktopWindow</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no supported video encodings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current video encoding is not supported by the host. Please specify a different video encoding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG Image (*.png);;BMP Image (*.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save image</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::QtFileManagerWindow</name>
    <message>
        <source>Local Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items are still being deleted. Wait until that has finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A copy is still running. Wait until it has finished.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::QtSystemInfoWindow</name>
    <message>
        <source>Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Adapters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitors</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Printers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Software</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drivers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Services</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Environment Variables</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Event Logs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Adapters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Routes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Shares</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTML File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTML File (*.html)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save file: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::QtTextChatWindow</name>
    <message>
        <source>Text Chat</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::RecordSettingsDialog</name>
    <message>
        <source>Choose path</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SelectScreenAction</name>
    <message>
        <source>Full Desktop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SessionWindow</name>
    <message>
        <source>An unknown error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Violation of the communication protocol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cryptography error (message encryption or decryption failed).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred with the network (e.g., the network cable was accidentally plugged out).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection was refused by the peer (or timed out).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote host closed the connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host address was not found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Socket operation timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address specified is already in use and was set to be exclusive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address specified does not belong to the host.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication successfully completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network authentication error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Violation of the data exchange protocol.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Specified session type is not allowed for the user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current version is no longer supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop Manage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attempt to connect to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection established.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error when connecting to the router: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication error when connecting to the router: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No host with the specified ID was found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access is denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no relays available or the key pool is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to connect to the relay server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version is denied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidget</name>
    <message>
        <source>TB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>bps</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetDrivers</name>
    <message>
        <source>Continue Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Demand Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Boot Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Start</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetEventLogs</name>
    <message>
        <source>Copy Row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Events type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Security</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page %1/%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audit Success</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audit Failure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetLicenses</name>
    <message>
        <source>Owner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Product Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Product ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>License Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>License Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Field</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetMonitors</name>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manufacturer Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EDID Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Of Manufacture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Week %1 / %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1x%2 cm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Diagonal Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Horizontal Frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2 kHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical Frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixel Clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum Pixel Clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input Signal Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Supported Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Supported Video Modes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetNetAdapters</name>
    <message>
        <source>Adapter Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interface Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DHCP Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DHCP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DHCP Server #%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address #%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway #%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetNetShares</name>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Uses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum Uses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not limited</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetPowerOptions</name>
    <message>
        <source>DC Battery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AC Line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Critical</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Charging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Battery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery Life Percent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Battery Life Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining Battery Life Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manufacture Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unique Id</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tempareture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Design Capacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 mWh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Charged Capacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Depreciation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Capacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discharging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power OnLine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery #%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetPrinters</name>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jobs Count</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetServices</name>
    <message>
        <source>Continue Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Demand Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Boot Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Start</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetSummary</name>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workgroup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uptime</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Architecture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>License Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Motherboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Packages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cores</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Threads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Processor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MHz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form Factor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Part Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2 free)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logical Drives</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetVideoAdapters</name>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapter String</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>BIOS String</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chip Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DAC Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver Provider</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
