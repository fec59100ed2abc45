<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Remote desktop for your own computers. Copyright © the Orvel developers.</source>
        <translation>远程访问您自己的计算机。版权所有 © Orvel 开发者。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>Downloading update in progress...</source>
        <translation>正在下载更新...</translation>
    </message>
</context>
<context>
    <name>SessionType</name>
    <message>
        <source>Desktop Manage</source>
        <translation>桌面控制</translation>
    </message>
    <message>
        <source>Desktop View</source>
        <translation>桌面查看</translation>
    </message>
    <message>
        <source>File Transfer</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>System Information</source>
        <translation>系统信息</translation>
    </message>
    <message>
        <source>Text Chat</source>
        <translation>文字聊天</translation>
    </message>
</context>
<context>
    <name>StatusDialog</name>
    <message>
        <source>Connection Status</source>
        <translation>连接状态</translation>
    </message>
</context>
<context>
    <name>TextChatWidget</name>
    <message>
        <source>Orvel Chat</source>
        <translation>Orvel 聊天</translation>
    </message>
    <message>
        <source>Send message</source>
        <translation>发送消息</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Checking for updates</source>
        <translation>正在检查更新</translation>
    </message>
    <message>
        <source>Current version:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>Available version:</source>
        <translation>可用版本：</translation>
    </message>
    <message>
        <source>Update description:</source>
        <translation>更新说明：</translation>
    </message>
    <message>
        <source>Update now!</source>
        <translation>立即更新！</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>common::AboutDialog</name>
    <message>
        <source>Version: %1</source>
        <translation>版本：%1</translation>
    </message>
</context>
<context>
    <name>common::DownloadDialog</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>An error occurred while downloading the update: %1</source>
        <translation>下载更新时出错：%1</translation>
    </message>
</context>
<context>
    <name>common::TextChatWidget</name>
    <message>
        <source>User %1 has joined the chat (%2)</source>
        <translation>用户 %1 加入了聊天（%2）</translation>
    </message>
    <message>
        <source>User %1 has left the chat (%2)</source>
        <translation>用户 %1 离开了聊天（%2）</translation>
    </message>
    <message>
        <source>%1 is typing...</source>
        <translation>%1 正在输入...</translation>
    </message>
    <message>
        <source>User %1 is not logged in (%2)</source>
        <translation>用户 %1 未登录（%2）</translation>
    </message>
    <message>
        <source>User %1 is logged in (%2)</source>
        <translation>用户 %1 已登录（%2）</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message numerus="yes">
        <source>The message is too long. The maximum message length is %n characters.</source>
        <translation>
            <numerusform>消息过长。消息最多 %n 个字符。</numerusform>
        </translation>
    </message>
    <message>
        <source>Save chat...</source>
        <translation>保存聊天记录...</translation>
    </message>
    <message>
        <source>Clear chat</source>
        <translation>清空聊天记录</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>TXT files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>Could not open file for writing.</source>
        <translation>无法打开文件进行写入。</translation>
    </message>
</context>
<context>
    <name>common::UpdateDialog</name>
    <message>
        <source>Receiving information...</source>
        <translation>正在获取信息...</translation>
    </message>
    <message>
        <source>Update available</source>
        <translation>有可用更新</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>检查更新失败</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Error retrieving update information.</source>
        <translation>获取更新信息时出错。</translation>
    </message>
    <message>
        <source>No updates available</source>
        <translation>没有可用更新</translation>
    </message>
    <message>
        <source>No updates available.</source>
        <translation>没有可用的更新。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Could not open the download page: %1</source>
        <translation>无法打开下载页面：%1</translation>
    </message>
    <message>
        <source>An error occurred while downloading the update: %1</source>
        <translation>下载更新时出错：%1</translation>
    </message>
    <message>
        <source>the download address is not a secure (https) address</source>
        <translation>下载地址不是安全的 (https) 地址</translation>
    </message>
    <message>
        <source>An update will be downloaded. After the download is complete, the application will automatically close.</source>
        <translation>将下载更新。下载完成后，程序将自动关闭。</translation>
    </message>
    <message>
        <source>All connected sessions will be terminated. You cannot establish a connection until the update is complete.</source>
        <translation>所有已连接的会话都将终止。更新完成前无法建立连接。</translation>
    </message>
    <message>
        <source>All unsaved data will be lost.</source>
        <translation>所有未保存的数据都将丢失。</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>是否继续？</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>An error occurred while installing the update: %1</source>
        <translation>安装更新时出错：%1</translation>
    </message>
    <message>
        <source>the downloaded file does not match the update information</source>
        <translation>下载的文件与更新信息不符</translation>
    </message>
    <message>
        <source>Cancel checking for updates. Please wait.</source>
        <translation>正在取消检查更新，请稍候。</translation>
    </message>
</context>
</TS>
