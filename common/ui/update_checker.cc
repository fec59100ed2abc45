#include "common/ui/update_checker.h"

#include "common/ui/update_checker_impl.h"

namespace common {

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent),
      thread_(new QThread(this)),
      impl_(new UpdateCheckerImpl())
{
    impl_->moveToThread(thread_);

    connect(impl_, &UpdateCheckerImpl::finished, this, &UpdateChecker::finished);
    connect(impl_, &UpdateCheckerImpl::finished, impl_, &UpdateCheckerImpl::deleteLater);
    connect(impl_, &UpdateCheckerImpl::finished, thread_, &QThread::quit);
    connect(thread_, &QThread::started, impl_, &UpdateCheckerImpl::start);
    connect(thread_, &QThread::finished, thread_, &QThread::deleteLater);
}

UpdateChecker::~UpdateChecker()
{
    if (thread_ && thread_->isRunning())
    {
        // Deleted on its own thread as that thread ends, with its network objects.
        if (impl_)
            impl_->deleteLater();
        thread_->quit();
        thread_->wait();
    }
    else if (impl_)
    {
        // The thread never ran.
        delete impl_.data();
    }
}

void UpdateChecker::setUpdateServer(const QString& update_server)
{
    if (impl_)
        impl_->setUpdateServer(update_server);
}

void UpdateChecker::setPackageName(const QString& package_name)
{
    if (impl_)
        impl_->setPackageName(package_name);
}

void UpdateChecker::setTransferTimeout(std::chrono::milliseconds timeout)
{
    if (impl_)
        impl_->setTransferTimeout(timeout);
}

void UpdateChecker::start()
{
    if (thread_ && impl_ && !thread_->isRunning())
        thread_->start(QThread::LowPriority);
}

} // namespace common
