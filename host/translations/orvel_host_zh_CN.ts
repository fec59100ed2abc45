<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ChangePasswordDialog</name>
    <message>
        <source>Change Password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>Old password:</source>
        <translation>旧密码：</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>新密码：</translation>
    </message>
    <message>
        <source>New password (repeat):</source>
        <translation>新密码（再次输入）：</translation>
    </message>
</context>
<context>
    <name>CheckPasswordDialog</name>
    <message>
        <source>Password Protection</source>
        <translation>密码保护</translation>
    </message>
    <message>
        <source>The configuration is password protected. Enter the password to view and change the configuration.</source>
        <translation>配置已受密码保护。请输入密码以查看和修改配置。</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
</context>
<context>
    <name>ConfigDialog</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>Incoming port:</source>
        <translation>监听端口：</translation>
    </message>
    <message>
        <source>Current service state:</source>
        <translation>当前服务状态：</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Update Server</source>
        <translation>更新服务器</translation>
    </message>
    <message>
        <source>Use custom update server</source>
        <translation>使用自定义更新服务器</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>服务器：</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Import settings</source>
        <translation>导入设置</translation>
    </message>
    <message>
        <source>Export settings</source>
        <translation>导出设置</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Password Protection of Settings</source>
        <translation>设置密码保护</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>One-time Password</source>
        <translation>一次性密码</translation>
    </message>
    <message>
        <source>Enable one-time password</source>
        <translation>启用一次性密码</translation>
    </message>
    <message>
        <source>Change password:</source>
        <translation>更换密码：</translation>
    </message>
    <message>
        <source>Characters:</source>
        <translation>字符：</translation>
    </message>
    <message>
        <source>Characters count:</source>
        <translation>字符数：</translation>
    </message>
    <message>
        <source>Connection Confirmation</source>
        <translation>连接确认</translation>
    </message>
    <message>
        <source>Require confirmation when connected to a computer</source>
        <translation>有人连接本机时需要确认</translation>
    </message>
    <message>
        <source>Automatic confirmation of connection via:</source>
        <translation>自动处理连接的时间：</translation>
    </message>
    <message>
        <source>If there is no active user:</source>
        <translation>无活动用户时：</translation>
    </message>
    <message>
        <source>Disable Orvel shutdown</source>
        <translation>禁止退出 Orvel</translation>
    </message>
    <message>
        <source>Router</source>
        <translation>路由器</translation>
    </message>
    <message>
        <source>Enable the use of a router</source>
        <translation>启用路由器</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>Public Key:</source>
        <translation>公钥：</translation>
    </message>
    <message>
        <source>A router is required to connect to a computer if there is no direct connection (bypass NAT). Orvel does not provide a public router, but you can install your own. You can download the router on the &lt;a href=&quot;https://orvel.org&quot;&gt;official website&lt;/a&gt;.</source>
        <translation>无法直接连接计算机时（穿越 NAT），需要通过路由器连接。Orvel 不提供公共路由器，但您可以自行安装。路由器可从&lt;a href=&quot;https://orvel.org&quot;&gt;官方网站&lt;/a&gt;下载。</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Add new user</source>
        <translation>添加新用户</translation>
    </message>
    <message>
        <source>Edit user</source>
        <translation>编辑用户</translation>
    </message>
    <message>
        <source>Delete user</source>
        <translation>删除用户</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Preffered video capturer:</source>
        <translation>首选屏幕捕获方式：</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>ConnectConfirmDialog</name>
    <message>
        <source>Confirmation of connection</source>
        <translation>连接确认</translation>
    </message>
</context>
<context>
    <name>Host</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Application integrity check failed. Components are missing or damaged.</source>
        <translation>程序完整性检查失败：组件缺失或已损坏。</translation>
    </message>
    <message>
        <source>Export and import parameters can not be specified together.</source>
        <translation>导出和导入参数不能同时指定。</translation>
    </message>
    <message>
        <source>Orvel Host</source>
        <translation>Orvel 被控端</translation>
    </message>
    <message>
        <source>Application version: %1.%2.%3.%4.</source>
        <translation>程序版本：%1.%2.%3.%4。</translation>
    </message>
</context>
<context>
    <name>HostServiceControl</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Could not access the service.</source>
        <translation>无法访问服务。</translation>
    </message>
    <message>
        <source>The service could not be started.</source>
        <translation>无法启动服务。</translation>
    </message>
    <message>
        <source>The service could not be stopped.</source>
        <translation>无法停止服务。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Orvel Host</source>
        <translation>Orvel 被控端</translation>
    </message>
    <message>
        <source>Your ID</source>
        <translation>您的ID</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Router is disabled</source>
        <translation>路由器已禁用</translation>
    </message>
    <message>
        <source>View</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Online Help...</source>
        <translation>在线帮助...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Show icons in menus</source>
        <translation>在菜单中显示图标</translation>
    </message>
</context>
<context>
    <name>NotifierWindow</name>
    <message>
        <source>Connections</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Voice chat</source>
        <translation>语音聊天</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>聊天</translation>
    </message>
    <message>
        <source>Lock mouse</source>
        <translation>锁定鼠标</translation>
    </message>
    <message>
        <source>Lock keyboard</source>
        <translation>锁定键盘</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Disconnect all</source>
        <translation>全部断开</translation>
    </message>
</context>
<context>
    <name>RouterStateTexts</name>
    <message>
        <source>Router is disabled</source>
        <translation>路由器已禁用</translation>
    </message>
    <message>
        <source>Connecting to a router %1...</source>
        <translation>正在连接路由器 %1...</translation>
    </message>
    <message>
        <source>Connected to a router %1</source>
        <translation>已连接到路由器 %1</translation>
    </message>
    <message>
        <source>Failed to connect to router %1</source>
        <translation>连接路由器 %1 失败</translation>
    </message>
    <message>
        <source>Connecting to a router...</source>
        <translation>正在连接路由器...</translation>
    </message>
    <message>
        <source>Connected to a router</source>
        <translation>已连接到路由器</translation>
    </message>
    <message>
        <source>Connection error</source>
        <translation>连接错误</translation>
    </message>
</context>
<context>
    <name>SettingsPageUtil</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>On reboot</source>
        <translation>重启时</translation>
    </message>
    <message>
        <source>Every 5 minutes</source>
        <translation>每 5 分钟</translation>
    </message>
    <message>
        <source>Every 30 minutes</source>
        <translation>每 30 分钟</translation>
    </message>
    <message>
        <source>Every 1 hour</source>
        <translation>每 1 小时</translation>
    </message>
    <message>
        <source>Every 6 hours</source>
        <translation>每 6 小时</translation>
    </message>
    <message>
        <source>Every 12 hours</source>
        <translation>每 12 小时</translation>
    </message>
    <message>
        <source>Every 24 hours</source>
        <translation>每 24 小时</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>15 seconds</source>
        <translation>15 秒</translation>
    </message>
    <message>
        <source>30 seconds</source>
        <translation>30 秒</translation>
    </message>
    <message>
        <source>45 seconds</source>
        <translation>45 秒</translation>
    </message>
    <message>
        <source>60 seconds</source>
        <translation>60 秒</translation>
    </message>
    <message>
        <source>Accept connection</source>
        <translation>接受连接</translation>
    </message>
    <message>
        <source>Reject connection</source>
        <translation>拒绝连接</translation>
    </message>
</context>
<context>
    <name>SettingsUtil</name>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>The configuration was successfully imported.</source>
        <translation>配置已成功导入。</translation>
    </message>
    <message>
        <source>The configuration was successfully exported.</source>
        <translation>配置已成功导出。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Source settings file does not exist.</source>
        <translation>源设置文件不存在。</translation>
    </message>
    <message>
        <source>Unable to read the source file: the file is damaged or has an unknown format.</source>
        <translation>无法读取源文件：文件已损坏或格式未知。</translation>
    </message>
    <message>
        <source>The existing settings will be overwritten. Continue?</source>
        <translation>现有设置将被覆盖。是否继续？</translation>
    </message>
    <message>
        <source>Unable to write the target file.</source>
        <translation>无法写入目标文件。</translation>
    </message>
</context>
<context>
    <name>UserDialog</name>
    <message>
        <source>User Properties</source>
        <translation>用户属性</translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Password (repeat):</source>
        <translation>密码（再次输入）：</translation>
    </message>
    <message>
        <source>Disable User Account</source>
        <translation>禁用此用户账户</translation>
    </message>
    <message>
        <source>Allowed Session Types:</source>
        <translation>允许的会话类型：</translation>
    </message>
</context>
<context>
    <name>UserListEditor</name>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Are you sure you want to delete user &quot;%1&quot;?</source>
        <translation>确定要删除用户“%1”吗？</translation>
    </message>
</context>
<context>
    <name>host::ChangePasswordDialog</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>You must enter your old password.</source>
        <translation>必须输入旧密码。</translation>
    </message>
    <message>
        <source>You entered an incorrect old password.</source>
        <translation>您输入的旧密码不正确。</translation>
    </message>
    <message>
        <source>New password cannot be empty.</source>
        <translation>新密码不能为空。</translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation>密码不能为空。</translation>
    </message>
    <message>
        <source>The passwords entered do not match.</source>
        <translation>两次输入的密码不一致。</translation>
    </message>
</context>
<context>
    <name>host::CheckPasswordDialog</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>You entered an incorrect password.</source>
        <translation>您输入的密码不正确。</translation>
    </message>
</context>
<context>
    <name>host::ConfigDialog</name>
    <message>
        <source>Service configuration changed. For the changes to take effect, you must restart the service. Restart the service now?</source>
        <translation>服务配置已更改，需要重启服务才能生效。现在重启服务吗？</translation>
    </message>
    <message>
        <source>Letters and digits</source>
        <translation>字母和数字</translation>
    </message>
    <message>
        <source>Letters</source>
        <translation>字母</translation>
    </message>
    <message>
        <source>Digits</source>
        <translation>数字</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>An error occurred while processing the password.</source>
        <translation>处理密码时出错。</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>JSON-files (*.json)</source>
        <translation>JSON 文件 (*.json)</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>The configuration can not be written. Make sure that you have sufficient rights to write.</source>
        <translation>无法写入配置。请确认您有足够的写入权限。</translation>
    </message>
    <message>
        <source>Incorrect router address entered.</source>
        <translation>输入的路由器地址不正确。</translation>
    </message>
    <message>
        <source>Incorrect router public key entered.</source>
        <translation>输入的路由器公钥不正确。</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>卸载</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>启动</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>已启动</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Not started</source>
        <translation>未启动</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>已安装</translation>
    </message>
    <message>
        <source>Current service state: %1</source>
        <translation>当前服务状态：%1</translation>
    </message>
    <message>
        <source>The service could not be removed.</source>
        <translation>无法卸载服务。</translation>
    </message>
    <message>
        <source>The service could not be installed.</source>
        <translation>无法安装服务。</translation>
    </message>
</context>
<context>
    <name>host::ConnectConfirmDialog</name>
    <message>
        <source>User %1 (%2) is trying to connect to your computer with %3 session type.</source>
        <translation>用户 %1（%2）正尝试以“%3”会话类型连接您的计算机。</translation>
    </message>
    <message>
        <source>Allow the connection?</source>
        <translation>是否允许此连接？</translation>
    </message>
    <message numerus="yes">
        <source>The connection will be automatically accepted after %n seconds.</source>
        <translation>
            <numerusform>连接将在 %n 秒后自动接受。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The connection will be automatically rejected after %n seconds.</source>
        <translation>
            <numerusform>连接将在 %n 秒后自动拒绝。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>host::MainWindow</name>
    <message>
        <source>Orvel Host</source>
        <translation>Orvel 被控端</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation>连接状态</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>If you exit from Orvel, it will not be possible to connect to this computer until you turn on the computer or Orvel again manually. Do you really want to exit the application?</source>
        <translation>退出 Orvel 后，在您重新开机或手动再次启动 Orvel 之前，将无法连接到这台计算机。确定要退出吗？</translation>
    </message>
</context>
<context>
    <name>host::NotifierWindow</name>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Unlock mouse</source>
        <translation>解锁鼠标</translation>
    </message>
    <message>
        <source>Lock mouse</source>
        <translation>锁定鼠标</translation>
    </message>
    <message>
        <source>Unlock keyboard</source>
        <translation>解锁键盘</translation>
    </message>
    <message>
        <source>Lock keyboard</source>
        <translation>锁定键盘</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
</context>
<context>
    <name>host::RecordingNotice</name>
    <message>
        <source>User &quot;%1&quot; (%2) started screen recording.</source>
        <translation>用户“%1”（%2）开始了屏幕录制。</translation>
    </message>
    <message>
        <source>User &quot;%1&quot; (%2) stopped screen recording.</source>
        <translation>用户“%1”（%2）停止了屏幕录制。</translation>
    </message>
    <message>
        <source>Orvel Host</source>
        <translation>Orvel 被控端</translation>
    </message>
</context>
<context>
    <name>host::UserDialog</name>
    <message>
        <source>Double-click to change</source>
        <translation>双击以修改</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The user name can not be empty and can contain only alphabet characters, numbers and _, -, ., @ characters.</source>
        <translation>用户名不能为空，且只能包含字母、数字以及 _、-、.、@ 字符。</translation>
    </message>
    <message>
        <source>The username you entered already exists.</source>
        <translation>您输入的用户名已存在。</translation>
    </message>
    <message>
        <source>The passwords you entered do not match.</source>
        <translation>两次输入的密码不一致。</translation>
    </message>
    <message numerus="yes">
        <source>Password can not be empty and should not exceed %n characters.</source>
        <translation>
            <numerusform>密码不能为空，且不能超过 %n 个字符。</numerusform>
        </translation>
    </message>
    <message>
        <source>Password you entered does not meet the security requirements!</source>
        <translation>您输入的密码不符合安全要求！</translation>
    </message>
    <message numerus="yes">
        <source>The password must contain lowercase and uppercase characters, numbers and should not be shorter than %n characters.</source>
        <translation>
            <numerusform>密码必须包含小写字母、大写字母和数字，且长度不少于 %n 个字符。</numerusform>
        </translation>
    </message>
    <message>
        <source>Do you want to continue?</source>
        <translation>是否继续？</translation>
    </message>
    <message>
        <source>Do you want to enter a different password?</source>
        <translation>是否要输入其他密码？</translation>
    </message>
    <message>
        <source>Unknown internal error when creating or modifying a user.</source>
        <translation>创建或修改用户时发生未知内部错误。</translation>
    </message>
</context>
</TS>
