/*
 * Runs the host's side of incoming connections. Direct channels from the listener and relayed ones
 * from the router controller meet in startAuthentication(); those that pass come back through
 * onNewSession() and go to the user session manager. start() builds the managers before it opens
 * the listener, because the callbacks hand their work to them. The settings drive the rest: a
 * changed file replaces settings_, refreshes the user list and may make, drop or renew the router
 * link. The managers and the router controller can be null, so the callbacks test them before use.
 */
#include "host/server.h"

#include "base/files/base_paths.h"
#include "base/files/file_path_watcher.h"
#include "base/logging.h"
#include "base/net/firewall_manager.h"
#include "base/net/network_channel.h"
#include "base/peer/user_list.h"
#include "base/settings/json_settings.h"
#include "base/task_runner.h"
#include "host/client_session.h"
#include "host/host_settings.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace host {

namespace {

// The rule is added and later deleted under this one name; deleteFirewallRules() would not find a
// rule added under another.
const char16_t kFirewallRuleName[] = u"Ravlin Host Service";
const char16_t kFirewallRuleDecription[] = u"Allow incoming TCP connections";
const char16_t kDefaultListenAddress[] = u"0.0.0.0";
constexpr size_t kReadBufferSize = 1 * 1024 * 1024; // 1 MiB.

// Another program holding the port is tried again after this long.
constexpr std::chrono::seconds kListenRetryDelay{ 5 };

// Guards the three test values below, which the static setters write and listen() and
// connectToRouter() read. An empty address or a zero delay means that the normal value applies.
std::mutex g_test_mutex;
std::u16string g_listen_address_for_testing;
std::chrono::milliseconds g_router_delay_for_testing{ 0 };
std::chrono::milliseconds g_listen_retry_delay_for_testing{ 0 };

std::filesystem::path keyStoragePath(const std::filesystem::path& settings_path)
{
    // The host keys sit beside the settings file, wherever that is.
    return settings_path.parent_path() / HostKeyStorage::defaultFilePath().filename();
}

// The firewall rules of this program, or null (with the reason logged).
std::unique_ptr<base::FirewallManager> programFirewall()
{
    std::filesystem::path file_path;
    if (!base::BasePaths::currentExecFile(&file_path))
    {
        LOG(WARNING) << "currentExecFile failed";
        return nullptr;
    }

    auto firewall = std::make_unique<base::FirewallManager>(file_path);
    if (!firewall->isValid())
    {
        LOG(WARNING) << "Invalid firewall manager";
        return nullptr;
    }
    return firewall;
}

// The bytes of the file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The stream's state shows whether the file could be opened. An empty file also gives an empty
    // string, so callers cannot tell the two cases apart.
    return file ? text.str() : std::string();
}

} // namespace

// key_storage_ takes its path from settings_, so settings_ must stay declared before it in the
// class: members are initialised in declaration order, whatever the order written here.
Server::Server(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      settings_(std::make_unique<HostSettings>()),
      key_storage_(keyStoragePath(settings_->filePath())),
      listen_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_)
{
    LOG(INFO) << "Ctor";
}

Server::~Server()
{
    LOG(INFO) << "Dtor";
    LOG(INFO) << "Stopping the server...";

    // The timer and the watcher hold callbacks with a bare this pointer, so they go first. reset()
    // empties a pointer before it deletes the object, so a call that comes back to a manager being
    // torn down finds null.
    listen_timer_.stop();
    settings_watcher_.reset();
    authenticator_manager_.reset();
    user_session_manager_.reset();
    server_.reset();

    if (listening_)
        deleteFirewallRules();

    LOG(INFO) << "Server is stopped";
}

// static
void Server::setListenAddressForTesting(const std::u16string& address)
{
    std::scoped_lock lock(g_test_mutex);
    g_listen_address_for_testing = address;
}

// static
void Server::setRouterReconnectDelayForTesting(std::chrono::milliseconds delay)
{
    std::scoped_lock lock(g_test_mutex);
    g_router_delay_for_testing = delay;
}

// static
void Server::setListenRetryDelayForTesting(std::chrono::milliseconds delay)
{
    std::scoped_lock lock(g_test_mutex);
    g_listen_retry_delay_for_testing = delay;
}

uint16_t Server::listenPort() const
{
    return server_ ? server_->port() : 0;
}

void Server::start()
{
    if (authenticator_manager_)
        return;

    LOG(INFO) << "Starting the host server";

    const std::filesystem::path file_path = settings_->filePath();
    LOG(INFO) << "Configuration file path: " << file_path;

    // Creates the file and its folder when missing; a file that could not be read is kept as is.
    if (!settings_->writeFile())
        LOG(WARNING) << "Unable to write configuration file to disk";

    std::error_code error_code;
    if (!std::filesystem::exists(file_path, error_code))
        LOG(WARNING) << "Configuration file does not exist";

    settings_watcher_ = std::make_unique<base::FilePathWatcher>(task_runner_);
    settings_watcher_->watch(file_path, false,
        [this](const std::filesystem::path& path, bool error)
    {
        updateConfiguration(path, error);
    });

    authenticator_manager_ =
        std::make_unique<base::ServerAuthenticatorManager>(task_runner_, this);

    user_session_manager_ = std::make_unique<UserSessionManager>(task_runner_);
    user_session_manager_->start(this);

    // The user session manager already exists here, so the first list can take in its one-time
    // users. The file text is remembered after the reload, since the reload itself may write the
    // file.
    reloadUserList();
    rememberSettingsFile();
    addFirewallRules();
    // Stays true even if listen() fails below: it tells the destructor to remove the firewall rule
    // and does not mean that the port is open.
    listening_ = true;

    listen();

    if (settings_->isRouterEnabled())
    {
        LOG(INFO) << "Router enabled";
        connectToRouter();
    }

    LOG(INFO) << "Host server is started successfully";
}

// Makes one attempt and, on failure, arms the single-shot timer for the next. With the default
// delay and a port freed after 12 seconds, attempts run at about 0, 5, 10 and 15 seconds: the
// first logs the error, the next two add no error of their own and the last logs the success.
void Server::listen()
{
    std::u16string listen_address;
    std::chrono::milliseconds retry_delay = kListenRetryDelay;
    {
        std::scoped_lock lock(g_test_mutex);
        listen_address = g_listen_address_for_testing.empty() ? std::u16string(kDefaultListenAddress)
                                                              : g_listen_address_for_testing;
        if (g_listen_retry_delay_for_testing.count() > 0)
            retry_delay = g_listen_retry_delay_for_testing;
    }

    auto server = std::make_unique<base::NetworkServer>();
    if (server->start(listen_address, settings_->tcpPort(), this))
    {
        // Only a listener that started is kept, so server_ stays null and listenPort() gives 0
        // between failed attempts.
        server_ = std::move(server);
        if (listen_failed_)
            LOG(INFO) << "The host server listens on TCP port " << settings_->tcpPort() << " now";
        listen_failed_ = false;
        return;
    }

    // A host reachable through the router, and the sessions already served, go on without
    // direct connections until the port is free.
    if (!listen_failed_)
    {
        LOG(ERROR) << "The host server cannot listen on TCP port " << settings_->tcpPort()
                   << "; it goes on without direct connections and tries again every "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay).count()
                   << " ms";
    }
    listen_failed_ = true;
    listen_timer_.start(retry_delay, [this]() { listen(); });
}

void Server::setSessionEvent(uint32_t status, uint32_t session_id)
{
    LOG(INFO) << "Session event (status: " << status << " session ID: " << session_id << ")";

    // Events that come before start() has made the manager are dropped, not kept for later.
    if (!user_session_manager_)
    {
        LOG(WARNING) << "Invalid user session manager";
        return;
    }

    user_session_manager_->onUserSessionEvent(status, session_id);
}

// Suspension drops the router link, and automatic resume makes a new one if the settings still ask
// for a router. Other events are only logged. Nothing here touches the listener.
void Server::setPowerEvent(uint32_t power_event)
{
    LOG(INFO) << "Power event: " << power_event;

    if (power_event == kPowerSuspend)
    {
        disconnectFromRouter();
    }
    else if (power_event == kPowerResumeAutomatic)
    {
        if (settings_->isRouterEnabled())
        {
            LOG(INFO) << "Router enabled";
            connectToRouter();
        }
    }
}

void Server::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    LOG(INFO) << "New DIRECT connection";
    startAuthentication(std::move(channel));
}

bool Server::hasPriority(std::u16string_view address)
{
    // An address that logged in lately is the owner's: its connections are taken first.
    return authenticator_manager_ && authenticator_manager_->isKnownAddress(address);
}

void Server::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    LOG(INFO) << "Router state changed";
    if (user_session_manager_)
        user_session_manager_->onRouterStateChanged(router_state);
}

void Server::onHostIdAssigned(const std::string& session_name, base::HostId host_id)
{
    LOG(INFO) << "New host ID assigned: " << host_id << " ('" << session_name << "')";
    if (user_session_manager_)
        user_session_manager_->onHostIdChanged(session_name, host_id);
}

void Server::onClientConnected(std::unique_ptr<base::NetworkChannel> channel)
{
    LOG(INFO) << "New RELAY connection";
    startAuthentication(std::move(channel));
}

void Server::onNewSession(base::ServerAuthenticatorManager::SessionInfo&& session_info)
{
    LOG(INFO) << "New client session";

    std::unique_ptr<ClientSession> client_session =
        ClientSession::create(session_info.session_type, std::move(session_info.channel));
    if (!client_session)
    {
        LOG(WARNING) << "Invalid client session";
        return;
    }

    client_session->setVersion(session_info.version);
    client_session->setComputerName(session_info.computer_name);
    client_session->setUserName(session_info.user_name);

    if (!user_session_manager_)
    {
        LOG(WARNING) << "Invalid user session manager";
        // We are inside the channel's own callback: it goes in a later task.
        task_runner_->deleteSoon(std::move(client_session));
        return;
    }

    user_session_manager_->onClientSession(std::move(client_session));
}

void Server::onPasswordExposed(const std::string& user_name)
{
    if (user_session_manager_)
        user_session_manager_->onPasswordExposed(user_name);
}

void Server::onHostIdRequest(const std::string& session_name)
{
    LOG(INFO) << "New host ID request for session name: '" << session_name << "'";

    // Without a router controller the request is dropped, not queued. An ID that does get assigned
    // comes back through onHostIdAssigned().
    if (!router_controller_)
    {
        LOG(WARNING) << "No router controller";
        return;
    }

    router_controller_->hostIdRequest(session_name);
}

void Server::onResetHostId(base::HostId host_id)
{
    LOG(INFO) << "Reset host ID for: " << host_id;

    if (!router_controller_)
    {
        LOG(WARNING) << "No router controller";
        return;
    }

    router_controller_->resetHostId(host_id);
}

void Server::onUserListChanged()
{
    LOG(INFO) << "User list changed";
    reloadUserList();
}

void Server::startAuthentication(std::unique_ptr<base::NetworkChannel> channel)
{
    LOG(INFO) << "Start authentication";

    channel->setReadBufferSize(kReadBufferSize);
    channel->setNoDelay(true);

    if (!authenticator_manager_)
    {
        LOG(WARNING) << "Invalid authenticator manager";
        return;
    }

    authenticator_manager_->addNewChannel(std::move(channel));
}

void Server::addFirewallRules()
{
    std::unique_ptr<base::FirewallManager> firewall = programFirewall();
    if (!firewall)
        return;

    const uint16_t tcp_port = settings_->tcpPort();
    if (!firewall->addTcpRule(kFirewallRuleName, kFirewallRuleDecription, tcp_port))
    {
        LOG(WARNING) << "Unable to add firewall rule";
        return;
    }

    LOG(INFO) << "Rule is added to the firewall (TCP " << tcp_port << ")";
}

void Server::deleteFirewallRules()
{
    std::unique_ptr<base::FirewallManager> firewall = programFirewall();
    if (!firewall)
        return;

    LOG(INFO) << "Delete firewall rule";
    // The name alone selects the rule, so the port is not needed here; the one in the settings may
    // have changed since start().
    firewall->deleteRuleByName(kFirewallRuleName);
}

// Applies a change of the settings file in steps: skip a text that was already applied, read the
// file into a new object, swap that in, then bring the user sessions, the user list and the router
// link into line. The early returns before the swap leave the running settings as they were.
void Server::updateConfiguration(const std::filesystem::path& path, bool error)
{
    LOG(INFO) << "Configuration file change detected";

    if (error)
    {
        LOG(WARNING) << "Error detected";
        return;
    }

    // Another file of the folder changed (a host key was stored, say): nothing to apply. Acting
    // on it would, for one, bring back a router link dropped for a suspension.
    const std::string text = fileText(settings_->filePath());
    if (text == settings_text_)
    {
        LOG(INFO) << "Configuration file without changes";
        return;
    }

    // A file caught half-written (or broken) changes nothing; the next change event brings the
    // whole file.
    auto settings = std::make_unique<HostSettings>(settings_->filePath());
    if (!settings->isReadOk())
    {
        LOG(WARNING) << "Unable to read configuration file; the settings stay as they were";
        return;
    }
    settings_ = std::move(settings);
    // This text was read before the settings were parsed. If the file changed in between, the
    // remembered text is the older one, so the next change event still sees a difference and reads
    // the file again.
    settings_text_ = text;

    if (user_session_manager_)
    {
        for (const auto& session : user_session_manager_->userSessions())
            session->onSettingsChanged();
    }

    // Comes before the router checks because it may replace settings_ with a freshly read copy.
    reloadUserList();

    if (router_controller_)
    {
        LOG(INFO) << "Has router controller";

        if (!settings_->isRouterEnabled())
        {
            LOG(INFO) << "The router is now disabled";
            router_controller_.reset();

            // The controller is gone and can no longer report, so the server itself announces the
            // disabled state.
            proto::internal::RouterState router_state;
            router_state.set_state(proto::internal::RouterState::DISABLED);
            if (user_session_manager_)
                user_session_manager_->onRouterStateChanged(router_state);
            return;
        }

        LOG(INFO) << "Router enabled";

        // router_info_ holds what the last connectToRouter() used. If address, port and key all
        // match, the link is kept, so an edit of the users alone does not interrupt it; a change
        // from port 1000 to 1001 is enough to reconnect.
        if (settings_->routerAddress() == router_info_.address &&
            settings_->routerPort() == router_info_.port &&
            settings_->routerPublicKey() == router_info_.public_key)
        {
            LOG(INFO) << "Router parameters without changes";
            return;
        }

        LOG(INFO) << "Router parameters have changed";
        connectToRouter();
        return;
    }

    LOG(INFO) << "No router controller";
    if (settings_->isRouterEnabled())
    {
        LOG(INFO) << "Router enabled";
        connectToRouter();
    }
}

// Builds a whole new list instead of changing the current one, so a holder of the earlier shared
// list still sees it as it was. It may also replace settings_, so callers must not keep references
// into the old object across the call.
void Server::reloadUserList()
{
    LOG(INFO) << "Reloading user list";

    std::unique_ptr<base::UserList> users = settings_->userList();
    if (!users)
        users = std::make_unique<base::UserList>();

    if (settings_->isModified())
    {
        // The seed key was made just now. Store it at once and keep an unchanged copy of the
        // file: a changed object would write its old contents over a newer file when it goes.
        if (!settings_->writeFile())
            LOG(WARNING) << "Unable to write configuration file to disk";
        settings_ = std::make_unique<HostSettings>(settings_->filePath());
        // The watcher may report the write above; with the new text remembered,
        // updateConfiguration() takes it for no change.
        rememberSettingsFile();
    }

    if (user_session_manager_)
    {
        for (const auto& session : user_session_manager_->userSessions())
        {
            base::User user = session->user();
            // A session's user counts only when all four fields are filled: one with a name, group
            // and salt but an empty verifier is left out.
            if (!user.name.empty() && !user.group.empty() && !user.salt.empty() &&
                !user.verifier.empty())
            {
                users->add(user);
            }
        }
    }

    user_list_ = base::local_shared_ptr<base::UserList>(users.release());
    if (authenticator_manager_)
        authenticator_manager_->setUserList(user_list_);
}

void Server::rememberSettingsFile()
{
    settings_text_ = fileText(settings_->filePath());
}

void Server::connectToRouter()
{
    LOG(INFO) << "Connecting to router...";

    // The old controller goes before the new one is made, so there is one controller at a time.
    router_controller_.reset();

    router_info_.address = settings_->routerAddress();
    router_info_.port = settings_->routerPort();
    router_info_.public_key = settings_->routerPublicKey();

    // The controller gets a plain pointer to key_storage_. The class declares the storage before
    // the controller, so the storage is destroyed after it.
    router_controller_ = std::make_unique<RouterController>(task_runner_, &key_storage_);
    {
        std::scoped_lock lock(g_test_mutex);
        if (g_router_delay_for_testing.count() > 0)
            router_controller_->setReconnectDelay(g_router_delay_for_testing);
    }
    router_controller_->start(router_info_, this);
}

void Server::disconnectFromRouter()
{
    LOG(INFO) << "Disconnect from router";

    if (!router_controller_)
    {
        LOG(INFO) << "No router controller";
        return;
    }

    // While the pointer is null, host ID requests and resets are turned away, until
    // connectToRouter() makes a new controller.
    router_controller_.reset();
    LOG(INFO) << "Disconnected from router";
}

} // namespace host
