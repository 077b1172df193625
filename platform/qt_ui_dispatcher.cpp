#include "platform/qt_ui_dispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <mutex>

struct QtUiDispatcher::Shared {
    std::mutex lock;
    std::deque<std::function<void()>> queue;  // guarded by lock
    int wake_fd = -1;                         // guarded by lock; -1 after Shutdown
    int running = 0;                          // UI thread only: calls running (nested included)
};

// Lives on the UI thread and reads the wake-up counter there: a worker only
// adds to the queue and the counter, so no Qt object (not even an event) is
// ever made or touched off the UI thread.
class QtUiDispatcher::Receiver : public QObject {
public:
    Receiver(std::shared_ptr<Shared> shared, int wake_fd)
        : shared_(std::move(shared)), wake_fd_(wake_fd), notifier_(wake_fd, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { RunQueued(); });
    }
    ~Receiver() override
    {
        notifier_.setEnabled(false);
        ::close(wake_fd_);
    }

    void Stop() { notifier_.setEnabled(false); }

private:
    void RunQueued()
    {
        uint64_t count = 0;
        if (::read(wake_fd_, &count, sizeof count) < 0) {
            // Nothing to read: another activation took it already.
        }
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(shared_->lock);
                if (shared_->wake_fd < 0 || shared_->queue.empty()) return;
                fn = std::move(shared_->queue.front());
                shared_->queue.pop_front();
            }
            ++shared_->running;
            fn();  // may shut the dispatcher down, or run an event loop that comes back here
            --shared_->running;
        }
    }

    std::shared_ptr<Shared> shared_;
    int wake_fd_;
    QSocketNotifier notifier_;
};

QtUiDispatcher::QtUiDispatcher() : shared_(std::make_shared<Shared>())
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return;  // Post then refuses every call
    shared_->wake_fd = fd;
    receiver_ = new Receiver(shared_, fd);
}

QtUiDispatcher::~QtUiDispatcher() { Shutdown(); }

bool QtUiDispatcher::Post(std::function<void()> fn)
{
    std::lock_guard lock(shared_->lock);
    if (shared_->wake_fd < 0) return false;
    shared_->queue.push_back(std::move(fn));
    const uint64_t one = 1;
    if (::write(shared_->wake_fd, &one, sizeof one) < 0) {
        // The counter is full: the UI thread has plenty of wake-ups to come.
    }
    return true;
}

void QtUiDispatcher::Shutdown()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->lock);
        shared_->wake_fd = -1;
        dropped.swap(shared_->queue);
    }
    // Outside the lock: dropping a call wakes the worker waiting for it.
    dropped.clear();
    Receiver* receiver = receiver_;
    receiver_ = nullptr;
    if (!receiver) return;
    // The receiver closes the counter. From inside one of its own calls it
    // must outlive the call being run.
    receiver->Stop();
    if (shared_->running > 0)
        receiver->deleteLater();
    else
        delete receiver;
}
