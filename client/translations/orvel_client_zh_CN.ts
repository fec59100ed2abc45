<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AuthorizationDialog</name>
    <message>
        <source>Authorization</source>
        <translation>授权</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>One-time password connection</source>
        <translation>一次性密码连接</translation>
    </message>
</context>
<context>
    <name>Client</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Remote computer address.</source>
        <translation>远程计算机地址。</translation>
    </message>
    <message>
        <source>Remote computer port.</source>
        <translation>远程计算机端口。</translation>
    </message>
    <message>
        <source>Name of user.</source>
        <translation>用户名。</translation>
    </message>
    <message>
        <source>Password of user.</source>
        <translation>用户密码。</translation>
    </message>
    <message>
        <source>Session type. Possible values: desktop-manage, desktop-view, file-transfer, system-info, text-chat.</source>
        <translation>会话类型。可选值：desktop-manage、desktop-view、file-transfer、system-info、text-chat。</translation>
    </message>
    <message>
        <source>Type of codec. Possible values: vp8, vp9, zstd.</source>
        <translation>编解码器类型。可选值：vp8、vp9、zstd。</translation>
    </message>
    <message>
        <source>Color depth. Possible values: 3, 6, 8, 16, 32.</source>
        <translation>颜色深度。可选值：3、6、8、16、32。</translation>
    </message>
    <message>
        <source>Compression ratio. Possible values: 1-22.</source>
        <translation>压缩比。可选值：1-22。</translation>
    </message>
    <message>
        <source>Enable or disable audio. Possible values: 0 or 1.</source>
        <translation>启用或禁用音频。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable cursor shape. Possible values: 0 or 1.</source>
        <translation>启用或禁用光标形状。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable cursor position. Possible values: 0 or 1.</source>
        <translation>启用或禁用光标位置。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable clipboard. Possible values: 0 or 1.</source>
        <translation>启用或禁用剪贴板。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable desktop effects. Possible values: 0 or 1.</source>
        <translation>启用或禁用桌面特效。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable desktop wallpaper. Possible values: 0 or 1.</source>
        <translation>启用或禁用桌面壁纸。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Enable or disable font smoothing. Possible values: 0 or 1.</source>
        <translation>启用或禁用字体平滑。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Clear clipboard at disconnect. Possible values: 0 or 1.</source>
        <translation>断开连接时清空剪贴板。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Lock computer at disconnect. Possible values: 0 or 1.</source>
        <translation>断开连接时锁定计算机。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Block remote input. Possible values: 0 or 1.</source>
        <translation>阻止远程输入。可选值：0 或 1。</translation>
    </message>
    <message>
        <source>Orvel Client</source>
        <translation>Orvel 客户端</translation>
    </message>
    <message>
        <source>Incorrect value for &quot;%1&quot;. Possible values: %2.</source>
        <translation>“%1”的值不正确。可选值：%2。</translation>
    </message>
    <message>
        <source>An invalid computer address was entered.</source>
        <translation>输入的计算机地址无效。</translation>
    </message>
    <message>
        <source>A host ID was entered, but the router was not configured. You need to configure your router before connecting.</source>
        <translation>输入的是主机 ID，但尚未配置路由器。连接前需要先配置路由器。</translation>
    </message>
</context>
<context>
    <name>ClientHostWindow</name>
    <message>
        <source>Ravlin</source>
        <translation>Ravlin</translation>
    </message>
    <message>
        <source>Remote Control</source>
        <translation>远程控制</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>设备列表</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Router is disabled</source>
        <translation>路由器已禁用</translation>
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
        <source>New password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>Remote ID</source>
        <translation>远程ID</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>会话</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>开始连接</translation>
    </message>
    <message>
        <source>Version 2.10.0</source>
        <translation>版本 2.10.0</translation>
    </message>
    <message>
        <source>Orvel</source>
        <translation>Orvel</translation>
    </message>
    <message>
        <source>View</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Online Help...</source>
        <translation>在线帮助...</translation>
    </message>
    <message>
        <source>Client Settings...</source>
        <translation>客户端设置...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Show icons in menus</source>
        <translation>在菜单中显示图标</translation>
    </message>
    <message>
        <source>Check for updates...</source>
        <translation>检查更新...</translation>
    </message>
    <message>
        <source>Update Settings</source>
        <translation>更新设置</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <source>Host Settings</source>
        <translation>被控端设置</translation>
    </message>
    <message>
        <source>Log In...</source>
        <translation>登录...</translation>
    </message>
    <message>
        <source>User Login</source>
        <translation>用户登录</translation>
    </message>
    <message>
        <source>Settings</source>
        <comment>navigation</comment>
        <translation>设    置</translation>
    </message>
    <message>
        <source>About</source>
        <comment>navigation</comment>
        <translation>关    于</translation>
    </message>
</context>
<context>
    <name>ClientSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Router</source>
        <translation>路由器</translation>
    </message>
    <message>
        <source>Use a router</source>
        <translation>使用路由器</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>地址：</translation>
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
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;A router is required to connect to a computer if there is no direct connection (bypass NAT). Orvel does not provide a public router, but you can install your own.&lt;/p&gt;&lt;p&gt;You can download the router on the &lt;a href=&quot;https://orvel.org&quot;&gt;official website&lt;/a&gt;.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;无法直接连接到计算机时（需要穿透 NAT），必须通过路由器连接。Orvel 不提供公共路由器，但您可以自行安装。&lt;/p&gt;&lt;p&gt;路由器可在&lt;a href=&quot;https://orvel.org&quot;&gt;官方网站&lt;/a&gt;下载。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>ClientUserLoginDialog</name>
    <message>
        <source>UserLogin</source>
        <translation>用户登录</translation>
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
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>注销</translation>
    </message>
</context>
<context>
    <name>DesktopConfigDialog</name>
    <message>
        <source>Session Configuration</source>
        <translation>会话配置</translation>
    </message>
    <message>
        <source>Features</source>
        <translation>功能</translation>
    </message>
    <message>
        <source>Enable audio</source>
        <translation>启用音频</translation>
    </message>
    <message>
        <source>Enable clipboard</source>
        <translation>启用剪贴板</translation>
    </message>
    <message>
        <source>Show shape of remote cursor</source>
        <translation>显示远程光标形状</translation>
    </message>
    <message>
        <source>Show position of remote cursor</source>
        <translation>显示远程光标位置</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Disable desktop effects</source>
        <translation>禁用桌面特效</translation>
    </message>
    <message>
        <source>Disable desktop wallpaper</source>
        <translation>禁用桌面壁纸</translation>
    </message>
    <message>
        <source>Disable font smoothing</source>
        <translation>禁用字体平滑</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Clear clipboard at disconnect</source>
        <translation>断开连接时清空剪贴板</translation>
    </message>
    <message>
        <source>Lock computer at disconnect</source>
        <translation>断开连接时锁定计算机</translation>
    </message>
    <message>
        <source>Block remote input</source>
        <translation>阻止远程输入</translation>
    </message>
</context>
<context>
    <name>FileError</name>
    <message>
        <source>Successfully completed</source>
        <translation>成功完成</translation>
    </message>
    <message>
        <source>No logged in user</source>
        <translation>没有已登录的用户</translation>
    </message>
    <message>
        <source>Invalid request</source>
        <translation>无效的请求</translation>
    </message>
    <message>
        <source>Invalid directory or file name</source>
        <translation>无效的目录或文件名</translation>
    </message>
    <message>
        <source>Path not found</source>
        <translation>找不到路径</translation>
    </message>
    <message>
        <source>Path already exists</source>
        <translation>路径已存在</translation>
    </message>
    <message>
        <source>No drives found</source>
        <translation>找不到驱动器</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>Access denied</source>
        <translation>拒绝访问</translation>
    </message>
    <message>
        <source>Could not open file for reading</source>
        <translation>无法打开文件进行读取</translation>
    </message>
    <message>
        <source>Could not create or replace file</source>
        <translation>无法创建或替换文件</translation>
    </message>
    <message>
        <source>Could not write to file</source>
        <translation>无法写入文件</translation>
    </message>
    <message>
        <source>Could not read file</source>
        <translation>无法读取文件</translation>
    </message>
    <message>
        <source>Drive not ready</source>
        <translation>驱动器未就绪</translation>
    </message>
    <message>
        <source>Unknown error code</source>
        <translation>未知错误代码</translation>
    </message>
</context>
<context>
    <name>FileNameEditor</name>
    <message>
        <source>The name can not contain characters %1.</source>
        <translation>名称不能包含字符 %1。</translation>
    </message>
</context>
<context>
    <name>FilePanel</name>
    <message>
        <source>Panel Name</source>
        <translation>面板名称</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>上一级</translation>
    </message>
    <message>
        <source>Browse to parent folder (Backspace)</source>
        <translation>转到上一级文件夹 (Backspace)</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Refresh (F5)</source>
        <translation>刷新 (F5)</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>新建文件夹</translation>
    </message>
    <message>
        <source>Create a new folder</source>
        <translation>新建一个文件夹</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Delete selected object(s) (Delete)</source>
        <translation>删除选中的对象 (Delete)</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Send selected object(s) (F11)</source>
        <translation>发送选中的对象 (F11)</translation>
    </message>
</context>
<context>
    <name>FileRemoveDialog</name>
    <message>
        <source>Deleting Items</source>
        <translation>正在删除</translation>
    </message>
    <message>
        <source>Creating a list of files to delete...</source>
        <translation>正在创建要删除的文件列表...</translation>
    </message>
</context>
<context>
    <name>FileTransferDialog</name>
    <message>
        <source>File Transfer</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>Current Task: Creating a list of files to copy...</source>
        <translation>当前任务：正在创建要复制的文件列表...</translation>
    </message>
    <message>
        <source>From: ...</source>
        <translation>从：...</translation>
    </message>
    <message>
        <source>To: ...</source>
        <translation>到：...</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>总计：</translation>
    </message>
    <message>
        <source>Item:</source>
        <translation>当前文件：</translation>
    </message>
</context>
<context>
    <name>Host</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The host settings can only be changed with administrator rights.</source>
        <translation>只有具备管理员权限才能更改被控端设置。</translation>
    </message>
    <message>
        <source>Application integrity check failed. Components are missing or damaged.</source>
        <translation>程序完整性检查失败：组件缺失或已损坏。</translation>
    </message>
</context>
<context>
    <name>RecordSettingsDialog</name>
    <message>
        <source>Recording Settings</source>
        <translation>录制设置</translation>
    </message>
    <message>
        <source>Automatically start recording sessions on connection</source>
        <translation>连接时自动开始录制会话</translation>
    </message>
    <message>
        <source>Write path:</source>
        <translation>保存路径：</translation>
    </message>
</context>
<context>
    <name>StatisticsDialog</name>
    <message>
        <source>Statistics</source>
        <translation>统计信息</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoApplications</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Search in Google</source>
        <translation>在 Google 中搜索</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Publisher</source>
        <translation>发布者</translation>
    </message>
    <message>
        <source>Install Date</source>
        <translation>安装日期</translation>
    </message>
    <message>
        <source>Install Location</source>
        <translation>安装位置</translation>
    </message>
</context>
<context>
    <name>SysInfoConnections</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Process Name</source>
        <translation>进程名称</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>协议</translation>
    </message>
    <message>
        <source>Local Address</source>
        <translation>本地地址</translation>
    </message>
    <message>
        <source>Local Port</source>
        <translation>本地端口</translation>
    </message>
    <message>
        <source>Remote Address</source>
        <translation>远程地址</translation>
    </message>
    <message>
        <source>Remote Port</source>
        <translation>远程端口</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>SysInfoDevices</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Search in Google</source>
        <translation>在 Google 中搜索</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Driver Version</source>
        <translation>驱动程序版本</translation>
    </message>
    <message>
        <source>Driver Date</source>
        <translation>驱动程序日期</translation>
    </message>
    <message>
        <source>Driver Vendor</source>
        <translation>驱动程序供应商</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>设备 ID</translation>
    </message>
</context>
<context>
    <name>SysInfoDrivers</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Display Name</source>
        <translation>显示名称</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Startup Type</source>
        <translation>启动类型</translation>
    </message>
    <message>
        <source>Executable File</source>
        <translation>可执行文件</translation>
    </message>
</context>
<context>
    <name>SysInfoEnvVars</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoEventLogs</name>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>级别</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Event ID</source>
        <translation>事件 ID</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>Events type</source>
        <translation>事件类型</translation>
    </message>
</context>
<context>
    <name>SysInfoLicenses</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoMonitors</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoNetAdapters</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoNetShares</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoOpenFiles</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>File Path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Lock Count</source>
        <translation>锁定计数</translation>
    </message>
</context>
<context>
    <name>SysInfoPowerOptions</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoPrinters</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoRoutes</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Destonation</source>
        <translation>目标</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>掩码</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Metric</source>
        <translation>跃点数</translation>
    </message>
</context>
<context>
    <name>SysInfoServices</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Display Name</source>
        <translation>显示名称</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Startup Type</source>
        <translation>启动类型</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Executable File</source>
        <translation>可执行文件</translation>
    </message>
</context>
<context>
    <name>SysInfoSummary</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SysInfoVideoAdapters</name>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
    <message>
        <source>Parameter</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
</context>
<context>
    <name>SystemInfoWindow</name>
    <message>
        <source>System Information</source>
        <translation>系统信息</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Save (Ctrl+S)</source>
        <translation>保存 (Ctrl+S)</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Print (Ctrl+P)</source>
        <translation>打印 (Ctrl+P)</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Refresh (F5)</source>
        <translation>刷新 (F5)</translation>
    </message>
    <message>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <source>Copy Row</source>
        <translation>复制行</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>复制值</translation>
    </message>
</context>
<context>
    <name>UpdateSettingsDialog</name>
    <message>
        <source>Update Settings</source>
        <translation>更新设置</translation>
    </message>
    <message>
        <source>Check for updates on startup</source>
        <translation>启动时检查更新</translation>
    </message>
    <message>
        <source>Use custom update server</source>
        <translation>使用自定义更新服务器</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>服务器：</translation>
    </message>
</context>
<context>
    <name>UserDeviceInfoPanel</name>
    <message>
        <source>Frame</source>
        <translation>框架</translation>
    </message>
</context>
<context>
    <name>client::AddressBar</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>An incorrect path to the folder was entered.</source>
        <translation>输入的文件夹路径不正确。</translation>
    </message>
</context>
<context>
    <name>client::AddressBarModel</name>
    <message>
        <source>Home Folder</source>
        <translation>主文件夹</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>桌面</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>计算机</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Total Space</source>
        <translation>总空间</translation>
    </message>
    <message>
        <source>Free Space</source>
        <translation>可用空间</translation>
    </message>
    <message>
        <source>Optical Drive</source>
        <translation>光盘驱动器</translation>
    </message>
    <message>
        <source>Removable Drive</source>
        <translation>可移动驱动器</translation>
    </message>
    <message>
        <source>Fixed Drive</source>
        <translation>本地磁盘</translation>
    </message>
    <message>
        <source>Network Drive</source>
        <translation>网络驱动器</translation>
    </message>
    <message>
        <source>RAM Drive</source>
        <translation>内存盘</translation>
    </message>
    <message>
        <source>Desktop Folder</source>
        <translation>桌面文件夹</translation>
    </message>
    <message>
        <source>Root Directory</source>
        <translation>根目录</translation>
    </message>
    <message>
        <source>Unknown Drive</source>
        <translation>未知驱动器</translation>
    </message>
</context>
<context>
    <name>client::ApiConsole</name>
    <message>
        <source>Invalid web service address</source>
        <translation>Web 服务地址无效</translation>
    </message>
</context>
<context>
    <name>client::AuthorizationDialog</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Username cannot be empty.</source>
        <translation>用户名不能为空。</translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation>密码不能为空。</translation>
    </message>
</context>
<context>
    <name>client::ClientHostWindow</name>
    <message>
        <source>Ravlin</source>
        <translation>Ravlin</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>显示</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>If you exit from Orvel, it will not be possible to connect to this computer until you turn on the computer or Orvel again manually. Do you really want to exit the application?</source>
        <translation>退出 Orvel 后，在您重新开机或手动再次启动 Orvel 之前，将无法连接到这台计算机。确定要退出吗？</translation>
    </message>
    <message>
        <source>Orvel Client</source>
        <translation>Orvel 客户端</translation>
    </message>
    <message>
        <source>Connection Status</source>
        <translation>连接状态</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>A host ID was entered, but the router was not configured. You need to configure your router before connecting.</source>
        <translation>输入的是主机 ID，但尚未配置路由器。连接前需要先配置路由器。</translation>
    </message>
    <message>
        <source>An invalid computer address was entered.</source>
        <translation>输入的计算机地址无效。</translation>
    </message>
    <message>
        <source>This version of the program is too old. The program will now exit.</source>
        <translation>当前程序版本过旧，程序即将退出.</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>The host settings can only be changed by an administrator of this computer. Your account is not allowed to act as an administrator, or the request was cancelled.</source>
        <translation>只有这台计算机的管理员才能更改被控端设置。您的账户无权以管理员身份操作，或者请求已被取消。</translation>
    </message>
    <message>
        <source>The host settings need administrator rights, but this computer offers no way to obtain them (the program &quot;pkexec&quot; is missing).</source>
        <translation>更改被控端设置需要管理员权限，但这台计算机无法获取该权限（缺少程序“pkexec”）。</translation>
    </message>
</context>
<context>
    <name>client::ClientSettingsDialog</name>
    <message>
        <source>An invalid router address was entered.</source>
        <translation>输入的路由器地址无效。</translation>
    </message>
    <message>
        <source>The user name can not be empty and can contain only alphabet characters, numbers and _, -, . characters.</source>
        <translation>用户名不能为空，且只能包含字母、数字以及 _、-、. 字符。</translation>
    </message>
    <message>
        <source>Password cannot be empty.</source>
        <translation>密码不能为空。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>client::ClientUserLoginDialog</name>
    <message>
        <source>The user name or password must not be empty.</source>
        <translation>用户名或密码不能为空</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Logging in...</source>
        <translation>正在登录中...</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>client::ConfigDialog</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>The settings are protected by a password.</source>
        <translation>设置受密码保护。</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>解锁</translation>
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
        <source>Save</source>
        <translation>保存</translation>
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
    <message>
        <source>The configuration can not be written. Make sure that you have sufficient rights to write.</source>
        <translation>无法写入配置。请确认您有足够的写入权限。</translation>
    </message>
    <message>
        <source>An error occurred while processing the password.</source>
        <translation>处理密码时出错。</translation>
    </message>
    <message>
        <source>Service configuration changed. For the changes to take effect, you must restart the service. Restart the service now?</source>
        <translation>服务配置已更改，需要重启服务才能生效。现在重启服务吗？</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>client::DesktopPanel</name>
    <message>
        <source>Lock toolbar</source>
        <translation>锁定工具栏</translation>
    </message>
    <message>
        <source>Session configuration</source>
        <translation>会话配置</translation>
    </message>
    <message>
        <source>Monitor selection</source>
        <translation>选择显示器</translation>
    </message>
    <message>
        <source>Automatic window size</source>
        <translation>自动调整窗口大小</translation>
    </message>
    <message>
        <source>Switch to full screen mode or back</source>
        <translation>切换全屏模式</translation>
    </message>
    <message>
        <source>Automatic scrolling</source>
        <translation>自动滚动</translation>
    </message>
    <message>
        <source>Send Ctrl+Alt+Delete</source>
        <translation>发送 Ctrl+Alt+Delete</translation>
    </message>
    <message>
        <source>Advanced menu</source>
        <translation>高级菜单</translation>
    </message>
    <message>
        <source>Save screenshot...</source>
        <translation>保存截图...</translation>
    </message>
    <message>
        <source>File transfer</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>Send key combinations</source>
        <translation>发送组合键</translation>
    </message>
    <message>
        <source>Power control</source>
        <translation>电源控制</translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation>关机</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Logoff</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Remote Update</source>
        <translation>远程更新</translation>
    </message>
    <message>
        <source>System Information</source>
        <translation>系统信息</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Close session</source>
        <translation>关闭会话</translation>
    </message>
    <message>
        <source>Fit window</source>
        <translation>适应窗口</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Minimize window</source>
        <translation>最小化窗口</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>统计信息</translation>
    </message>
    <message>
        <source>Reboot (Safe mode)</source>
        <translation>重启（安全模式）</translation>
    </message>
    <message>
        <source>Reboot in safe mode</source>
        <translation>以安全模式重启</translation>
    </message>
    <message>
        <source>Paste clipboard as keystrokes</source>
        <translation>以按键方式粘贴剪贴板</translation>
    </message>
    <message>
        <source>Text Chat</source>
        <translation>文字聊天</translation>
    </message>
    <message>
        <source>Recording settings...</source>
        <translation>录制设置...</translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation>开始录制</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Resolution selection</source>
        <translation>选择分辨率</translation>
    </message>
    <message>
        <source>Monitor %1 (primary)</source>
        <translation>显示器 %1（主显示器）</translation>
    </message>
    <message>
        <source>Monitor %1</source>
        <translation>显示器 %1</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Stop recording</source>
        <translation>停止录制</translation>
    </message>
    <message>
        <source>Are you sure you want to shutdown the remote computer?</source>
        <translation>确定要关闭远程计算机吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to reboot the remote computer?</source>
        <translation>确定要重启远程计算机吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to reboot the remote computer in Safe Mode?</source>
        <translation>确定要以安全模式重启远程计算机吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to end the user session on the remote computer?</source>
        <translation>确定要结束远程计算机上的用户会话吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to lock the user session on the remote computer?</source>
        <translation>确定要锁定远程计算机上的用户会话吗？</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
</context>
<context>
    <name>client::FileListModel</name>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>kB</source>
        <translation>kB</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>修改时间</translation>
    </message>
</context>
<context>
    <name>client::FilePanel</name>
    <message>
        <source>Failed to get list of drives: %1</source>
        <translation>获取驱动器列表失败：%1</translation>
    </message>
    <message>
        <source>Failed to get list of files: %1</source>
        <translation>获取文件列表失败：%1</translation>
    </message>
    <message>
        <source>Failed to create directory: %1</source>
        <translation>创建目录失败：%1</translation>
    </message>
    <message>
        <source>Failed to rename item: %1</source>
        <translation>重命名失败：%1</translation>
    </message>
    <message>
        <source>%1 object(s) selected</source>
        <translation>已选中 %1 个对象</translation>
    </message>
    <message>
        <source>&amp;Send	F11</source>
        <translation>发送(&amp;S)	F11</translation>
    </message>
    <message>
        <source>&amp;Delete	Delete</source>
        <translation>删除(&amp;D)	Delete</translation>
    </message>
    <message>
        <source>&amp;Create Folder</source>
        <translation>新建文件夹(&amp;C)</translation>
    </message>
    <message>
        <source>Folder name can not be empty.</source>
        <translation>文件夹名称不能为空。</translation>
    </message>
    <message>
        <source>Name contains invalid characters.</source>
        <translation>名称包含无效字符。</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected items?</source>
        <translation>确定要删除选中的项目吗？</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>client::FileRemoveDialog</name>
    <message>
        <source>Deleting: %1</source>
        <translation>正在删除：%1</translation>
    </message>
    <message>
        <source>Failed to delete &quot;%1&quot;: %2.</source>
        <translation>删除“%1”失败：%2。</translation>
    </message>
    <message>
        <source>An error occurred while retrieving the list of files: %1</source>
        <translation>获取文件列表时出错：%1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Skip All</source>
        <translation>全部跳过</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
</context>
<context>
    <name>client::FileTransferDialog</name>
    <message>
        <source>An error occurred while building the file queue for copying</source>
        <translation>建立文件复制队列时出错</translation>
    </message>
    <message>
        <source>Failed to create directory &quot;%1&quot;: %2</source>
        <translation>创建目录“%1”失败：%2</translation>
    </message>
    <message>
        <source>Failed to create file &quot;%1&quot;: %2</source>
        <translation>创建文件“%1”失败：%2</translation>
    </message>
    <message>
        <source>Failed to open file &quot;%1&quot;: %2</source>
        <translation>打开文件“%1”失败：%2</translation>
    </message>
    <message>
        <source>Failed to write file &quot;%1&quot;: %2</source>
        <translation>写入文件“%1”失败：%2</translation>
    </message>
    <message>
        <source>Failed to read file &quot;%1&quot;: %2</source>
        <translation>读取文件“%1”失败：%2</translation>
    </message>
    <message>
        <source>Unknown error type while copying files</source>
        <translation>复制文件时发生未知类型的错误</translation>
    </message>
    <message>
        <source>Current Task: Copying items.</source>
        <translation>当前任务：正在复制项目。</translation>
    </message>
    <message>
        <source>From: %1</source>
        <translation>从：%1</translation>
    </message>
    <message>
        <source>To: %1</source>
        <translation>到：%1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>跳过</translation>
    </message>
    <message>
        <source>Skip All</source>
        <translation>全部跳过</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>替换</translation>
    </message>
    <message>
        <source>Replace All</source>
        <translation>全部替换</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Current Task: Cancel transfer of files.</source>
        <translation>当前任务：取消文件传输。</translation>
    </message>
</context>
<context>
    <name>client::QtDesktopWindow</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>There are no supported video encodings.</source>
        <translation>没有受支持的视频编码。</translation>
    </message>
    <message>
        <source>The current video encoding is not supported by the host. Please specify a different video encoding.</source>
        <translation>被控端不支持当前的视频编码。请指定其他视频编码。</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>PNG Image (*.png);;BMP Image (*.bmp)</source>
        <translation>PNG 图像 (*.png);;BMP 图像 (*.bmp)</translation>
    </message>
    <message>
        <source>Could not save image</source>
        <translation>无法保存图像</translation>
    </message>
</context>
<context>
    <name>client::QtFileManagerWindow</name>
    <message>
        <source>Local Computer</source>
        <translation>本地计算机</translation>
    </message>
    <message>
        <source>Remote Computer</source>
        <translation>远程计算机</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Session error: %1</source>
        <translation>会话错误：%1</translation>
    </message>
    <message>
        <source>Items are still being deleted. Wait until that has finished.</source>
        <translation>仍在删除项目。请等待删除完成。</translation>
    </message>
    <message>
        <source>A copy is still running. Wait until it has finished.</source>
        <translation>复制仍在进行。请等待复制完成。</translation>
    </message>
</context>
<context>
    <name>client::QtSystemInfoWindow</name>
    <message>
        <source>Summary</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>硬件</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Video Adapters</source>
        <translation>显示适配器</translation>
    </message>
    <message>
        <source>Monitors</source>
        <translation>显示器</translation>
    </message>
    <message>
        <source>Printers</source>
        <translation>打印机</translation>
    </message>
    <message>
        <source>Power Options</source>
        <translation>电源选项</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>软件</translation>
    </message>
    <message>
        <source>Applications</source>
        <translation>应用程序</translation>
    </message>
    <message>
        <source>Drivers</source>
        <translation>驱动程序</translation>
    </message>
    <message>
        <source>Services</source>
        <translation>服务</translation>
    </message>
    <message>
        <source>Environment Variables</source>
        <translation>环境变量</translation>
    </message>
    <message>
        <source>Event Logs</source>
        <translation>事件日志</translation>
    </message>
    <message>
        <source>Licenses</source>
        <translation>许可证</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>网络</translation>
    </message>
    <message>
        <source>Network Adapters</source>
        <translation>网络适配器</translation>
    </message>
    <message>
        <source>Routes</source>
        <translation>路由</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Network Shares</source>
        <translation>网络共享</translation>
    </message>
    <message>
        <source>Open Files</source>
        <translation>打开的文件</translation>
    </message>
    <message>
        <source>HTML File</source>
        <translation>HTML 文件</translation>
    </message>
    <message>
        <source>HTML File (*.html)</source>
        <translation>HTML 文件 (*.html)</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failed to save file: %1</source>
        <translation>保存文件失败：%1</translation>
    </message>
</context>
<context>
    <name>client::QtTextChatWindow</name>
    <message>
        <source>Text Chat</source>
        <translation>文字聊天</translation>
    </message>
</context>
<context>
    <name>client::RecordSettingsDialog</name>
    <message>
        <source>Choose path</source>
        <translation>选择路径</translation>
    </message>
</context>
<context>
    <name>client::SelectScreenAction</name>
    <message>
        <source>Full Desktop</source>
        <translation>整个桌面</translation>
    </message>
</context>
<context>
    <name>client::SessionWindow</name>
    <message>
        <source>An unknown error occurred.</source>
        <translation>发生未知错误。</translation>
    </message>
    <message>
        <source>Violation of the communication protocol.</source>
        <translation>违反通信协议。</translation>
    </message>
    <message>
        <source>Cryptography error (message encryption or decryption failed).</source>
        <translation>加密错误（消息加密或解密失败）。</translation>
    </message>
    <message>
        <source>An error occurred with the network (e.g., the network cable was accidentally plugged out).</source>
        <translation>网络出错（例如网线意外断开）。</translation>
    </message>
    <message>
        <source>Connection was refused by the peer (or timed out).</source>
        <translation>连接被对方拒绝（或已超时）。</translation>
    </message>
    <message>
        <source>Remote host closed the connection.</source>
        <translation>远程主机关闭了连接。</translation>
    </message>
    <message>
        <source>Host address was not found.</source>
        <translation>找不到主机地址。</translation>
    </message>
    <message>
        <source>Socket operation timed out.</source>
        <translation>套接字操作超时。</translation>
    </message>
    <message>
        <source>Address specified is already in use and was set to be exclusive.</source>
        <translation>指定的地址已被占用且设置为独占。</translation>
    </message>
    <message>
        <source>Address specified does not belong to the host.</source>
        <translation>指定的地址不属于该主机。</translation>
    </message>
    <message>
        <source>Authentication successfully completed.</source>
        <translation>身份验证成功完成。</translation>
    </message>
    <message>
        <source>Network authentication error.</source>
        <translation>网络身份验证错误。</translation>
    </message>
    <message>
        <source>Violation of the data exchange protocol.</source>
        <translation>违反数据交换协议。</translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>用户名或密码错误。</translation>
    </message>
    <message>
        <source>The host is too busy to check the password. Try again later.</source>
        <translation>主机繁忙，暂时无法验证密码。请稍后重试。</translation>
    </message>
    <message>
        <source>Specified session type is not allowed for the user.</source>
        <translation>该用户不允许使用指定的会话类型。</translation>
    </message>
    <message>
        <source>The current version is no longer supported.</source>
        <translation>当前版本已不再受支持。</translation>
    </message>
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
    <message>
        <source>Attempt to connect to %1.</source>
        <translation>正在尝试连接到 %1。</translation>
    </message>
    <message>
        <source>Connection established.</source>
        <translation>连接已建立。</translation>
    </message>
    <message>
        <source>Network error when connecting to the router: %1</source>
        <translation>连接路由器时网络出错：%1</translation>
    </message>
    <message>
        <source>Authentication error when connecting to the router: %1</source>
        <translation>连接路由器时身份验证出错：%1</translation>
    </message>
    <message>
        <source>No host with the specified ID was found.</source>
        <translation>找不到指定 ID 的主机。</translation>
    </message>
    <message>
        <source>Access is denied.</source>
        <translation>拒绝访问。</translation>
    </message>
    <message>
        <source>There are no relays available or the key pool is empty.</source>
        <translation>没有可用的中继，或密钥池为空。</translation>
    </message>
    <message>
        <source>Failed to connect to the relay server.</source>
        <translation>连接中继服务器失败。</translation>
    </message>
    <message>
        <source>Version is denied.</source>
        <translation>版本被拒绝。</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>未知错误。</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidget</name>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>kB</source>
        <translation>kB</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Gbps</source>
        <translation>Gbps</translation>
    </message>
    <message>
        <source>Mbps</source>
        <translation>Mbps</translation>
    </message>
    <message>
        <source>Kbps</source>
        <translation>Kbps</translation>
    </message>
    <message>
        <source>bps</source>
        <translation>bps</translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <translation>
            <numerusform>%n 天</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n hours</source>
        <translation>
            <numerusform>%n 小时</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minutes</source>
        <translation>
            <numerusform>%n 分钟</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds</source>
        <translation>
            <numerusform>%n 秒</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetDrivers</name>
    <message>
        <source>Continue Pending</source>
        <translation>正在继续</translation>
    </message>
    <message>
        <source>Pause Pending</source>
        <translation>正在暂停</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>正在运行</translation>
    </message>
    <message>
        <source>Start Pending</source>
        <translation>正在启动</translation>
    </message>
    <message>
        <source>Stop Pending</source>
        <translation>正在停止</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Auto Start</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Demand Start</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Boot Start</source>
        <translation>引导</translation>
    </message>
    <message>
        <source>System Start</source>
        <translation>系统</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetEventLogs</name>
    <message>
        <source>Application</source>
        <translation>应用程序</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>System</source>
        <translation>系统</translation>
    </message>
    <message>
        <source>Page %1/%2</source>
        <translation>第 %1/%2 页</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Audit Success</source>
        <translation>审核成功</translation>
    </message>
    <message>
        <source>Audit Failure</source>
        <translation>审核失败</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetLicenses</name>
    <message>
        <source>Owner</source>
        <translation>所有者</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>组织</translation>
    </message>
    <message>
        <source>Product Key</source>
        <translation>产品密钥</translation>
    </message>
    <message>
        <source>Product ID</source>
        <translation>产品 ID</translation>
    </message>
    <message>
        <source>License Version</source>
        <translation>许可证版本</translation>
    </message>
    <message>
        <source>License Type</source>
        <translation>许可证类型</translation>
    </message>
    <message>
        <source>Unknown Field</source>
        <translation>未知字段</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetMonitors</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Monitor Name</source>
        <translation>显示器名称</translation>
    </message>
    <message>
        <source>Manufacturer Name</source>
        <translation>制造商名称</translation>
    </message>
    <message>
        <source>Monitor ID</source>
        <translation>显示器 ID</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>EDID Version</source>
        <translation>EDID 版本</translation>
    </message>
    <message>
        <source>Date Of Manufacture</source>
        <translation>生产日期</translation>
    </message>
    <message>
        <source>Week %1 / %2</source>
        <translation>%2 年第 %1 周</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽马值</translation>
    </message>
    <message>
        <source>Image Size</source>
        <translation>图像尺寸</translation>
    </message>
    <message>
        <source>%1x%2 cm</source>
        <translation>%1x%2 cm</translation>
    </message>
    <message>
        <source>Diagonal Size</source>
        <translation>对角线尺寸</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Horizontal Frequency</source>
        <translation>水平频率</translation>
    </message>
    <message>
        <source>%1 - %2 kHz</source>
        <translation>%1 - %2 kHz</translation>
    </message>
    <message>
        <source>Vertical Frequency</source>
        <translation>垂直频率</translation>
    </message>
    <message>
        <source>%1 - %2 Hz</source>
        <translation>%1 - %2 Hz</translation>
    </message>
    <message>
        <source>Pixel Clock</source>
        <translation>像素时钟</translation>
    </message>
    <message>
        <source>%1 MHz</source>
        <translation>%1 MHz</translation>
    </message>
    <message>
        <source>Maximum Pixel Clock</source>
        <translation>最大像素时钟</translation>
    </message>
    <message>
        <source>Analog</source>
        <translation>模拟</translation>
    </message>
    <message>
        <source>Digital</source>
        <translation>数字</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Input Signal Type</source>
        <translation>输入信号类型</translation>
    </message>
    <message>
        <source>Supported Features</source>
        <translation>支持的功能</translation>
    </message>
    <message>
        <source>Supported Video Modes</source>
        <translation>支持的视频模式</translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation>%1 Hz</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetNetAdapters</name>
    <message>
        <source>Adapter Name</source>
        <translation>适配器名称</translation>
    </message>
    <message>
        <source>Interface Type</source>
        <translation>接口类型</translation>
    </message>
    <message>
        <source>Connection Speed</source>
        <translation>连接速度</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC 地址</translation>
    </message>
    <message>
        <source>DHCP Enabled</source>
        <translation>已启用 DHCP</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>DHCP Server</source>
        <translation>DHCP 服务器</translation>
    </message>
    <message>
        <source>DHCP Server #%1</source>
        <translation>DHCP 服务器 #%1</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Address #%1</source>
        <translation>地址 #%1</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Gateway #%1</source>
        <translation>网关 #%1</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetNetShares</name>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Local Path</source>
        <translation>本地路径</translation>
    </message>
    <message>
        <source>Current Uses</source>
        <translation>当前使用数</translation>
    </message>
    <message>
        <source>Maximum Uses</source>
        <translation>最大使用数</translation>
    </message>
    <message>
        <source>Not limited</source>
        <translation>不限</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetPowerOptions</name>
    <message>
        <source>DC Battery</source>
        <translation>直流电池</translation>
    </message>
    <message>
        <source>AC Line</source>
        <translation>交流电源</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>严重不足</translation>
    </message>
    <message>
        <source>Charging</source>
        <translation>正在充电</translation>
    </message>
    <message>
        <source>No Battery</source>
        <translation>无电池</translation>
    </message>
    <message>
        <source>Power Source</source>
        <translation>电源</translation>
    </message>
    <message>
        <source>Battery Status</source>
        <translation>电池状态</translation>
    </message>
    <message>
        <source>Battery Life Percent</source>
        <translation>电池剩余电量百分比</translation>
    </message>
    <message>
        <source>Full Battery Life Time</source>
        <translation>电池充满后的续航时间</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>Remaining Battery Life Time</source>
        <translation>电池剩余续航时间</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>制造商</translation>
    </message>
    <message>
        <source>Manufacture Date</source>
        <translation>生产日期</translation>
    </message>
    <message>
        <source>Unique Id</source>
        <translation>唯一 ID</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Tempareture</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>Design Capacity</source>
        <translation>设计容量</translation>
    </message>
    <message>
        <source>%1 mWh</source>
        <translation>%1 mWh</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Full Charged Capacity</source>
        <translation>充满容量</translation>
    </message>
    <message>
        <source>Depreciation</source>
        <translation>损耗</translation>
    </message>
    <message>
        <source>Current Capacity</source>
        <translation>当前容量</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>电压</translation>
    </message>
    <message>
        <source>%1 mV</source>
        <translation>%1 mV</translation>
    </message>
    <message>
        <source>Discharging</source>
        <translation>正在放电</translation>
    </message>
    <message>
        <source>Power OnLine</source>
        <translation>已接通电源</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Battery #%1</source>
        <translation>电池 #%1</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetPrinters</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Driver</source>
        <translation>驱动程序</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>已共享</translation>
    </message>
    <message>
        <source>Share Name</source>
        <translation>共享名</translation>
    </message>
    <message>
        <source>Jobs Count</source>
        <translation>作业数</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetServices</name>
    <message>
        <source>Continue Pending</source>
        <translation>正在继续</translation>
    </message>
    <message>
        <source>Pause Pending</source>
        <translation>正在暂停</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>正在运行</translation>
    </message>
    <message>
        <source>Start Pending</source>
        <translation>正在启动</translation>
    </message>
    <message>
        <source>Stop Pending</source>
        <translation>正在停止</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Auto Start</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Demand Start</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Boot Start</source>
        <translation>引导</translation>
    </message>
    <message>
        <source>System Start</source>
        <translation>系统</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetSummary</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>域</translation>
    </message>
    <message>
        <source>Workgroup</source>
        <translation>工作组</translation>
    </message>
    <message>
        <source>Uptime</source>
        <translation>运行时间</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>计算机</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Architecture</source>
        <translation>体系结构</translation>
    </message>
    <message>
        <source>License Key</source>
        <translation>许可证密钥</translation>
    </message>
    <message>
        <source>Install Date</source>
        <translation>安装日期</translation>
    </message>
    <message>
        <source>Operating System</source>
        <translation>操作系统</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>制造商</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>Motherboard</source>
        <translation>主板</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>供应商</translation>
    </message>
    <message>
        <source>Packages</source>
        <translation>物理处理器数</translation>
    </message>
    <message>
        <source>Cores</source>
        <translation>核心数</translation>
    </message>
    <message>
        <source>Threads</source>
        <translation>线程数</translation>
    </message>
    <message>
        <source>Processor</source>
        <translation>处理器</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>%1 MHz</source>
        <translation>%1 MHz</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Form Factor</source>
        <translation>外形规格</translation>
    </message>
    <message>
        <source>Part Number</source>
        <translation>部件号</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>已安装</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>%1 (%2 free)</source>
        <translation>%1（可用 %2）</translation>
    </message>
    <message>
        <source>Logical Drives</source>
        <translation>逻辑驱动器</translation>
    </message>
</context>
<context>
    <name>client::SysInfoWidgetVideoAdapters</name>
    <message>
        <source>Description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Adapter String</source>
        <translation>适配器字符串</translation>
    </message>
    <message>
        <source>BIOS String</source>
        <translation>BIOS 字符串</translation>
    </message>
    <message>
        <source>Chip Type</source>
        <translation>芯片类型</translation>
    </message>
    <message>
        <source>DAC Type</source>
        <translation>DAC 类型</translation>
    </message>
    <message>
        <source>Memory Size</source>
        <translation>显存大小</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>Driver Date</source>
        <translation>驱动程序日期</translation>
    </message>
    <message>
        <source>Driver Version</source>
        <translation>驱动程序版本</translation>
    </message>
    <message>
        <source>Driver Provider</source>
        <translation>驱动程序提供商</translation>
    </message>
</context>
</TS>
