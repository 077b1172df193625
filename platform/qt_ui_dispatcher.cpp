#include "platform/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <QObject>

QtUiDispatcher::QtUiDispatcher() : receiver_(new QObject()) {}

QtUiDispatcher::~QtUiDispatcher() { Shutdown(); }

bool QtUiDispatcher::Post(std::function<void()> fn)
{
    std::lock_guard lock(lock_);
    if (!receiver_) return false;
    // Posting an event is thread-safe; the receiver lives on the UI thread, so
    // the queued call runs there.
    return QMetaObject::invokeMethod(receiver_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtUiDispatcher::Shutdown()
{
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(lock_);
        receiver = receiver_;
        receiver_ = nullptr;
    }
    // Deleting the receiver removes its posted events; their callables are
    // destroyed unrun. Done outside the lock: that destruction wakes workers.
    delete receiver;
}
