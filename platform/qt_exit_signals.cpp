#include "platform/qt_exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof(kExitSignals) / sizeof(kExitSignals[0]);

// The pipe lives as long as the process: a handler running on another thread
// while the object goes never writes into a descriptor closed and reused.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

void OnExitSignal(int signal)
{
    const int saved_errno = errno;
    const int fd = g_write_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal to act on: dropping this one is fine.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved_errno;
}

bool MakePipe()
{
    if (g_pipe[0] >= 0) return true;
    return ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) == 0;
}

}  // namespace

struct QtExitSignals::Previous {
    struct sigaction action[kSignalCount];
    bool installed[kSignalCount] = {};
};

QtExitSignals::QtExitSignals(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)), previous_(new Previous)
{
    if (!MakePipe()) return;
    // Signals of an earlier object that nobody read are not this one's.
    unsigned char stale[64];
    while (::read(g_pipe[0], stale, sizeof stale) > 0) {
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
    g_write_fd.store(g_pipe[1]);

    struct sigaction action = {};
    action.sa_handler = OnExitSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction& before = previous_->action[i];
        if (sigaction(kExitSignals[i], nullptr, &before) != 0) continue;
        if (before.sa_handler == SIG_IGN) continue;  // started under nohup or the like
        previous_->installed[i] = sigaction(kExitSignals[i], &action, nullptr) == 0;
    }
}

QtExitSignals::~QtExitSignals()
{
    if (!ignored_for_good_)
        for (int i = 0; i < kSignalCount; ++i)
            if (previous_->installed[i]) sigaction(kExitSignals[i], &previous_->action[i], nullptr);
    g_write_fd.store(-1);
    delete previous_;
}

void QtExitSignals::IgnoreForGood()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        if (previous_->installed[i]) sigaction(kExitSignals[i], &ignore, nullptr);
    ignored_for_good_ = true;
}

bool QtExitSignals::Watches(int signal) const
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kExitSignals[i] == signal) return previous_->installed[i];
    return false;
}

void QtExitSignals::ReadSignals()
{
    unsigned char numbers[16];
    const ssize_t count = ::read(g_pipe[0], numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i)
        if (on_signal_) on_signal_(numbers[i]);
}
