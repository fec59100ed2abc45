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
    // A check stopped before it finished goes as its thread ends, with its network objects.
    connect(thread_, &QThread::finished, impl_, &UpdateCheckerImpl::deleteLater);
    connect(thread_, &QThread::finished, thread_, &QThread::deleteLater);
}

UpdateChecker::~UpdateChecker()
{
    if (!started_)
    {
        // The thread never ran: the check is still only ours.
        delete impl_.data();
        return;
    }

    // Once started, the check is deleted on its own thread only, as that thread ends: a thread
    // that is finishing no longer counts as running but may be deleting it right now.
    if (thread_)
    {
        thread_->quit();
        thread_->wait();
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
    if (started_ || !thread_ || !impl_)
        return;
    started_ = true;
    thread_->start(QThread::LowPriority);
}

} // namespace common
