<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote desktop for your own computers. Copyright © the Orvel developers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading update in progress...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SessionType</name>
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
</context>
<context>
    <name>StatusDialog</name>
    <message>
        <source>Connection Status</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TextChatWidget</name>
    <message>
        <source>Orvel Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update description:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update now!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>common::AboutDialog</name>
    <message>
        <source>Version: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>common::DownloadDialog</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while downloading the update: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>common::TextChatWidget</name>
    <message>
        <source>User %1 has joined the chat (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 has left the chat (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is typing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 is not logged in (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User %1 is logged in (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The message is too long. The maximum message length is %n characters.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Save chat...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TXT files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open file for writing.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>common::UpdateDialog</name>
    <message>
        <source>Receiving information...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error retrieving update information.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No updates available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open the download page: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while downloading the update: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the download address is not a secure (https) address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An update will be downloaded. After the download is complete, the application will automatically close.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All connected sessions will be terminated. You cannot establish a connection until the update is complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All unsaved data will be lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while installing the update: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the downloaded file does not match the update information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel checking for updates. Please wait.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
