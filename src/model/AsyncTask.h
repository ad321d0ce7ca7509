#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

namespace korvanta {

// Runs one job at a time on a thread of its own and hands its progress and result to the
// thread that owns the task (the GUI thread).
//
// Nothing of ours travels through Qt's event queue: the worker leaves a value in a slot under a
// mutex and posts a bare event to a receiver the task owns, which takes the value on its own
// thread. Progress keeps only the latest value, so a fast job never floods the queue. Qt
// discards events for a receiver that is gone, and the task is destroyed on its own thread, so
// an event never finds a dead task. Destruction first stops the running job (`stop`: cancel a
// scan, end a waiting prompt) and then joins the thread, so no job outlives what it reports to.
template <typename Result, typename Progress = std::monostate>
class AsyncTask {
public:
    using Report = std::function<void(const Progress&)>;
    using Done = std::function<void(Result)>;
    using Advanced = std::function<void(Progress)>;

    AsyncTask() = default;
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
    ~AsyncTask() { finish(); }

    // Starts `job(report)` once the previous job's thread has ended. `done` runs on this task's
    // thread with the result and `advanced` with the latest progress; `stop` is called on this
    // thread when the task must end early and must make the job return soon.
    template <typename Job>
    void start(Job job, Done done, std::function<void()> stop = {}, Advanced advanced = {}) {
        join();
        {
            const std::lock_guard lock(mutex_);
            // Values of an earlier job that were never taken are not this job's.
            result_.reset();
            progress_.reset();
            done_ = std::move(done);
            advanced_ = std::move(advanced);
            stop_ = std::move(stop);
        }
        worker_ = std::thread([this, job = std::move(job)]() mutable {
            Result result = job(Report([this](const Progress& value) { post(progress_, value); }));
            post(result_, std::move(result));
        });
    }

    // Stops the running job and waits for its thread. Values not yet taken are dropped when the
    // task goes away.
    void finish() {
        std::function<void()> stop;
        {
            const std::lock_guard lock(mutex_);
            stop = stop_;
        }
        if (stop && worker_.joinable()) {
            stop();
        }
        join();
    }

private:
    // Calls its task back for each posted event, on the thread it lives in.
    class Receiver final : public QObject {
    public:
        explicit Receiver(AsyncTask& task) : task_(task) {}

        static QEvent::Type postedType() {
            static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
            return type;
        }

        bool event(QEvent* event) override {
            if (event->type() != postedType()) {
                return QObject::event(event);
            }
            task_.take();
            return true;
        }

    private:
        AsyncTask& task_;
    };

    template <typename Value, typename Given>
    void post(std::optional<Value>& slot, Given&& value) {
        bool waiting = false;
        {
            const std::lock_guard lock(mutex_);
            // A value still waiting has its event on the way already.
            waiting = slot.has_value();
            slot = std::forward<Given>(value);
        }
        if (!waiting) {
            QCoreApplication::postEvent(&receiver_, new QEvent(Receiver::postedType()));
        }
    }

    // Hands over what the worker left: progress first, then the result.
    void take() {
        std::optional<Progress> progress;
        std::optional<Result> result;
        Advanced advanced;
        Done done;
        {
            const std::lock_guard lock(mutex_);
            progress.swap(progress_);
            result.swap(result_);
            advanced = advanced_;
            if (result) {
                done = std::move(done_);
                stop_ = nullptr;
            }
        }
        if (progress && advanced) {
            advanced(std::move(*progress));
        }
        if (result && done) {
            done(std::move(*result));
        }
    }

    void join() {
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    Receiver receiver_{*this};
    std::mutex mutex_;
    std::optional<Progress> progress_;
    std::optional<Result> result_;
    Done done_;
    Advanced advanced_;
    std::function<void()> stop_;
    std::thread worker_;
};

} // namespace korvanta
