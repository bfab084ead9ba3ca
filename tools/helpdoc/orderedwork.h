#pragma once

#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>

// Work done on a pool of threads and taken back in the order it was given.
// At most two pieces per thread are given out at a time, so what is under way
// (and in memory) is bounded by the pieces being worked on, not by all of
// them. Destroying the queue drops what has not started and waits for the rest.
namespace helpdoc {

template <typename Result>
class OrderedWork {
public:
    explicit OrderedWork(int threads = QThread::idealThreadCount())
    {
        pool_.setMaxThreadCount(threads < 1 ? 1 : threads);
    }
    ~OrderedWork()
    {
        pool_.clear();
        pool_.waitForDone();
    }
    OrderedWork(const OrderedWork &) = delete;
    OrderedWork &operator=(const OrderedWork &) = delete;

    bool full() const { return int(pending_.size()) >= 2 * pool_.maxThreadCount(); }
    bool empty() const { return pending_.empty(); }

    void add(std::function<Result()> work)
    {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        pending_.push_back(task->get_future());
        pool_.start([task] { (*task)(); });
    }

    // The result of the oldest piece, once it is done; `whileWaiting` runs
    // every few milliseconds meanwhile and may throw to stop waiting.
    Result takeNext(const std::function<void()> &whileWaiting)
    {
        std::future<Result> &oldest = pending_.front();
        while (oldest.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            whileWaiting();
        Result result = oldest.get();
        pending_.pop_front();
        return result;
    }

private:
    QThreadPool pool_;
    std::deque<std::future<Result>> pending_;
};

} // namespace helpdoc
