#include "platform/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <utility>

// Shared between the object, the worker and every call still queued on the UI
// side, so a queued call that outlives the object finds it closed.
struct TThread::Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;  // guarded by lock: no synchronised call runs any more
};

// One synchronised call. The worker waits until it is done or dropped.
struct TThread::Call {
    enum State { kPending, kDone, kDropped };
    std::shared_ptr<Gate> gate;
    std::function<void()> fn;
    State state = kPending;  // guarded by gate->lock
};

namespace {

// What is posted to the UI side. Copies share one runner; when the last copy
// goes without having run (the UI side dropped its queue), the waiting worker
// is told the call was dropped.
template <typename CallT>
class Runner {
public:
    explicit Runner(std::shared_ptr<CallT> call) : call_(std::move(call)) {}
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    ~Runner() { Finish(CallT::kDropped); }

    void operator()()
    {
        {
            std::lock_guard lock(call_->gate->lock);
            if (call_->gate->closed || call_->state != CallT::kPending) return;
        }
        call_->fn();
        Finish(CallT::kDone);
    }

private:
    void Finish(typename CallT::State state)
    {
        std::lock_guard lock(call_->gate->lock);
        if (call_->state != CallT::kPending) return;
        call_->state = state;
        call_->gate->changed.notify_all();
    }

    std::shared_ptr<CallT> call_;
};

}  // namespace

TThread::TThread(UiDispatcher* ui, std::string os_name)
    : ui_(ui), os_name_(std::move(os_name)), gate_(std::make_shared<Gate>())
{
}

TThread::~TThread()
{
    // A derived class has already stopped and joined its body; this is the
    // last resort for a worker that never started its body or already ended.
    CancelSynchronize();
    WaitFor();
}

void TThread::Start()
{
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void TThread::CancelSynchronize()
{
    std::lock_guard lock(gate_->lock);
    gate_->closed = true;
    gate_->changed.notify_all();
}

void TThread::WaitFor()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TThread::Synchronize(std::function<void()> fn)
{
    auto call = std::make_shared<Call>();
    call->gate = gate_;
    call->fn = std::move(fn);
    {
        std::lock_guard lock(gate_->lock);
        if (gate_->closed) return false;
    }
    auto runner = std::make_shared<Runner<Call>>(call);
    if (!ui_ || !ui_->Post([runner] { (*runner)(); })) return false;
    runner.reset();  // from here only the UI side holds it

    std::unique_lock lock(gate_->lock);
    gate_->changed.wait(lock, [&] { return call->state != Call::kPending || gate_->closed; });
    return call->state == Call::kDone;
}

void TThread::Run()
{
    // The system shows at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), os_name_.substr(0, 15).c_str());
    try {
        Execute();
    } catch (...) {
        fatal_exception_ = std::current_exception();
    }
    finished_.store(true, std::memory_order_release);

    if (!ui_) return;
    // The handler may destroy this object: after posting, touch nothing of it.
    std::shared_ptr<Gate> gate = gate_;
    UiDispatcher* ui = ui_;
    ui->Post([gate, this] {
        {
            std::lock_guard lock(gate->lock);
            if (gate->closed) return;  // the object is gone or going
        }
        std::function<void()> handler = on_terminate_;
        if (handler) handler();
    });
}
