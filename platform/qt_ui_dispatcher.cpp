#include "platform/qt_ui_dispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <mutex>

namespace {

QEvent::Type CallEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

struct QtUiDispatcher::Shared {
    std::mutex lock;
    std::deque<std::function<void()>> queue;  // guarded by lock
    QObject* receiver = nullptr;              // guarded by lock; nullptr after Shutdown
    bool running = false;                     // UI thread only: a call is running
};

// Lives on the UI thread; each event it gets says one call waits.
class QtUiDispatcher::Receiver : public QObject {
public:
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    bool event(QEvent* e) override
    {
        std::function<void()> fn;
        bool ours = false;
        {
            // Taken before the event is looked at: the worker made the event
            // under this lock, and Qt's own hand-over is invisible to race
            // checkers.
            std::lock_guard lock(shared_->lock);
            ours = e->type() == CallEventType();
            if (ours && !shared_->queue.empty()) {
                fn = std::move(shared_->queue.front());
                shared_->queue.pop_front();
            }
        }
        if (!ours) return QObject::event(e);  // may delete this (deleteLater)
        if (!fn) return true;
        shared_->running = true;
        fn();  // may shut the dispatcher down
        shared_->running = false;
        return true;
    }

private:
    std::shared_ptr<Shared> shared_;
};

QtUiDispatcher::QtUiDispatcher() : shared_(std::make_shared<Shared>())
{
    shared_->receiver = new Receiver(shared_);
}

QtUiDispatcher::~QtUiDispatcher() { Shutdown(); }

bool QtUiDispatcher::Post(std::function<void()> fn)
{
    std::lock_guard lock(shared_->lock);
    if (!shared_->receiver) return false;
    shared_->queue.push_back(std::move(fn));
    // Posting an event is thread-safe; the receiver lives on the UI thread.
    QCoreApplication::postEvent(shared_->receiver, new QEvent(CallEventType()));
    return true;
}

void QtUiDispatcher::Shutdown()
{
    QObject* receiver = nullptr;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->lock);
        receiver = shared_->receiver;
        shared_->receiver = nullptr;
        dropped.swap(shared_->queue);
    }
    // Outside the lock: dropping a call wakes the worker waiting for it.
    dropped.clear();
    if (!receiver) return;
    // Deleting the receiver removes its posted events. From inside one of its
    // own calls it must outlive the event being handled.
    if (shared_->running)
        receiver->deleteLater();
    else
        delete receiver;
}
