#include "base/win/service.h"

#include "base/crypto/scoped_crypto_initializer.h"
#include "base/logging.h"
#include "base/task_runner.h"
#include "base/threading/simple_thread.h"
#include "base/win/scoped_com_initializer.h"
#include "base/win/security_helpers.h"
#include "base/win/service_control_manager.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace base::win {

// Connects one running service with the service manager. Its callbacks are plain functions the
// manager calls on its own threads; they find the object through a process-wide pointer.
class ServiceThread
{
public:
    enum StartupState
    {
        NONE = 0,
        DISPATCHER_FAILED = 1,
        SERVICE_MAIN_CALLED = 2,
        LOOP_READY = 3,
        NOT_STARTED_BY_SCM = 4,
        REGISTERING = 5
    };

    explicit ServiceThread(Service* service);
    ~ServiceThread();

    ServiceThread(const ServiceThread&) = delete;
    ServiceThread& operator=(const ServiceThread&) = delete;

    // Set while the object exists; the manager's callbacks find it here.
    static std::atomic<ServiceThread*> self;

    // On the service thread: starts the dispatcher and waits for its first word.
    StartupState startDispatcher();
    void setLoopReady();
    // On the service thread once its loop has ended: later controls return at once.
    void setLoopEnded();

    // Whether onStart succeeded; read once the loop has ended.
    bool hasStarted() const { return started_; }

    void run();
    static void serviceMain();
    static uint32_t controlHandler(uint32_t control, uint32_t event_type, void* event_data,
                                   void* context);

private:
    // What the service thread and a waiting deliverer share; a task that never runs (its loop is
    // gone) still releases the deliverer when it is destroyed.
    struct EventState
    {
        std::mutex lock;
        std::condition_variable done_event;
        uint64_t posted = 0;
        uint64_t done = 0;
        // A stop was handed over: later controls return at once.
        bool stopping = false;
        // The loop has ended: nothing waits for a task any more.
        bool loop_ended = false;
    };

    class EventDone
    {
    public:
        EventDone(std::shared_ptr<EventState> state, uint64_t number)
            : state_(std::move(state)), number_(number) {}
        EventDone(EventDone&& other) noexcept = default;
        ~EventDone()
        {
            if (!state_)
                return;
            std::lock_guard lock(state_->lock);
            if (state_->done < number_)
                state_->done = number_;
            state_->done_event.notify_all();
        }

    private:
        std::shared_ptr<EventState> state_;
        uint64_t number_;
    };

    void doEvent(std::function<void()> callback, bool quit);
    bool isStopping();
    void setStatus(uint32_t state);

    std::condition_variable startup_condition_;
    std::mutex startup_lock_;
    StartupState startup_state_ = NONE;

    // Deliveries are handed over one at a time.
    std::mutex delivery_lock_;
    std::shared_ptr<EventState> event_state_ = std::make_shared<EventState>();

    SimpleThread thread_;
    Service* service_;
    std::shared_ptr<TaskRunner> task_runner_;
    std::atomic<StatusHandle> status_handle_{ nullptr };
    std::atomic<bool> started_{ false };
    std::atomic<uint32_t> exit_code_{ NO_ERROR };
    // Reports come from the service thread and the manager's threads.
    std::mutex status_lock_;
    ServiceStatus status_;
};

std::atomic<ServiceThread*> ServiceThread::self{ nullptr };

ServiceThread::ServiceThread(Service* service)
    : service_(service),
      task_runner_(service->taskRunner())
{
    DCHECK(!self.load());
    self.store(this);
}

ServiceThread::~ServiceThread()
{
    setLoopEnded();
    if (status_handle_)
        setStatus(SERVICE_STOPPED);
    thread_.stop();

    self.store(nullptr);
    task_runner_.reset();
}

ServiceThread::StartupState ServiceThread::startDispatcher()
{
    std::unique_lock lock(startup_lock_);
    startup_state_ = NONE;
    thread_.start([this]() { run(); });
    startup_condition_.wait(lock, [this]() { return startup_state_ != NONE; });
    return startup_state_;
}

void ServiceThread::setLoopReady()
{
    std::lock_guard lock(startup_lock_);
    startup_state_ = LOOP_READY;
    startup_condition_.notify_all();
}

void ServiceThread::setLoopEnded()
{
    std::lock_guard lock(event_state_->lock);
    event_state_->loop_ended = true;
    event_state_->done_event.notify_all();
}

void ServiceThread::run()
{
    uint32_t error = NO_ERROR;
    if (ServiceControlManager::current()->startDispatcher(service_->name(), &serviceMain, &error))
        return;

    std::lock_guard lock(startup_lock_);
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
    {
        startup_state_ = NOT_STARTED_BY_SCM;
    }
    else
    {
        LOG(WARNING) << "StartServiceCtrlDispatcherW failed: " << SystemError::toString(error);
        startup_state_ = DISPATCHER_FAILED;
    }
    startup_condition_.notify_all();
}

// static
void ServiceThread::serviceMain()
{
    ServiceThread* thread = self;
    if (!thread)
        return;

    {
        std::unique_lock lock(thread->startup_lock_);
        thread->startup_state_ = SERVICE_MAIN_CALLED;
        thread->startup_condition_.notify_all();

        // onStart is never posted before the loop runs.
        thread->startup_condition_.wait(lock, [thread]() {
            return thread->startup_state_ == LOOP_READY;
        });
        thread->startup_state_ = REGISTERING;
    }

    uint32_t error = NO_ERROR;
    thread->status_handle_ = ServiceControlManager::current()->registerControlHandler(
        thread->service_->name(), &controlHandler, &error);
    if (!thread->status_handle_)
    {
        LOG(WARNING) << "RegisterServiceCtrlHandlerExW failed: " << SystemError::toString(error);
        // No control can ever reach the service: end its loop instead of leaving it waiting.
        thread->task_runner_->postQuit();
        return;
    }

    thread->setStatus(SERVICE_START_PENDING);
    thread->doEvent([thread]() { thread->started_ = thread->service_->onStart(); }, false);
    if (!thread->started_)
    {
        LOG(ERROR) << "The service could not start";
        // No control is delivered any more; the loop ends and the stop is reported as an error.
        {
            std::lock_guard lock(thread->event_state_->lock);
            thread->event_state_->stopping = true;
        }
        thread->exit_code_ = ERROR_SERVICE_SPECIFIC_ERROR;
        thread->task_runner_->postQuit();
        return;
    }
    thread->setStatus(SERVICE_RUNNING);
}

// static
uint32_t ServiceThread::controlHandler(uint32_t control, uint32_t event_type, void* event_data,
                                       void* /* context */)
{
    ServiceThread* thread = self;

    switch (control)
    {
        case SERVICE_CONTROL_STOP:
            // A second stop reports nothing: the first one already runs.
            if (thread && !thread->isStopping())
            {
                thread->setStatus(SERVICE_STOP_PENDING);
                thread->doEvent([thread]() { thread->service_->onStop(); }, true);
            }
            return NO_ERROR;

        case SERVICE_CONTROL_SHUTDOWN:
            if (thread)
                thread->doEvent([thread]() { thread->service_->onStop(); }, true);
            return NO_ERROR;

        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;

        case SERVICE_CONTROL_POWEREVENT:
            if (thread)
            {
                thread->doEvent([thread, event_type]() {
                    thread->service_->onPowerEvent(event_type);
                }, false);
            }
            return NO_ERROR;

        case SERVICE_CONTROL_SESSIONCHANGE:
            if (thread)
            {
                const uint32_t session_id =
                    event_data ? static_cast<SessionNotification*>(event_data)->session_id : 0;
                thread->doEvent([thread, event_type, session_id]() {
                    thread->service_->onSessionEvent(static_cast<SessionStatus>(event_type),
                                                     session_id);
                }, false);
            }
            return NO_ERROR;

        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void ServiceThread::doEvent(std::function<void()> callback, bool quit)
{
    std::lock_guard delivery(delivery_lock_);

    uint64_t number;
    {
        std::lock_guard lock(event_state_->lock);
        // After a stop nothing would ever run the task.
        if (event_state_->stopping || event_state_->loop_ended)
            return;
        number = ++event_state_->posted;
        if (quit)
            event_state_->stopping = true;
    }

    task_runner_->postTask(
        [callback = std::move(callback), quit, task_runner = task_runner_,
         done = std::make_shared<EventDone>(event_state_, number)]() {
            callback();
            if (quit)
                task_runner->postQuit();
        });

    std::unique_lock lock(event_state_->lock);
    event_state_->done_event.wait(lock, [this, number]() {
        return event_state_->done >= number || event_state_->loop_ended;
    });
}

bool ServiceThread::isStopping()
{
    std::lock_guard lock(event_state_->lock);
    return event_state_->stopping || event_state_->loop_ended;
}

void ServiceThread::setStatus(uint32_t state)
{
    std::lock_guard lock(status_lock_);
    status_.service_type = SERVICE_WIN32;
    status_.current_state = state;
    status_.win32_exit_code = exit_code_;
    status_.service_specific_exit_code = 0;
    status_.wait_hint = 0;
    status_.controls_accepted = state == SERVICE_RUNNING
        ? (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT |
           SERVICE_ACCEPT_SESSIONCHANGE)
        : 0;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED)
        status_.check_point = 0;
    else
        ++status_.check_point;

    uint32_t error = NO_ERROR;
    if (!ServiceControlManager::current()->setStatus(status_handle_, status_, &error))
        LOG(WARNING) << "SetServiceStatus failed: " << SystemError::toString(error);
}

Service::Service(std::u16string_view name, MessageLoop::Type type)
    : type_(type),
      name_(name)
{
    // Nothing.
}

Service::~Service() = default;

bool Service::exec()
{
    std::unique_ptr<ScopedCryptoInitializer> crypto_initializer =
        std::make_unique<ScopedCryptoInitializer>();
    CHECK(crypto_initializer->isSucceeded());

    std::unique_ptr<ScopedCOMInitializer> com_initializer =
        std::make_unique<ScopedCOMInitializer>();
    CHECK(com_initializer->isSucceeded());

    initializeComSecurity();

    message_loop_ = std::make_unique<MessageLoop>(type_);
    task_runner_ = message_loop_->taskRunner();

    std::unique_ptr<ServiceThread> service_thread = std::make_unique<ServiceThread>(this);

    bool started = false;
    const ServiceThread::StartupState state = service_thread->startDispatcher();
    if (state == ServiceThread::DISPATCHER_FAILED || state == ServiceThread::NOT_STARTED_BY_SCM)
    {
        // Without a manager no control can come, so the loop would never end.
        if (state == ServiceThread::NOT_STARTED_BY_SCM)
            LOG(INFO) << "The process was not started by the service manager";
        service_thread.reset();
    }
    else
    {
        service_thread->setLoopReady();
        message_loop_->run();
        started = service_thread->hasStarted();
        service_thread.reset();
    }

    message_loop_.reset();
    com_initializer.reset();
    crypto_initializer.reset();
    return started;
}

} // namespace base::win
