#include "recovery/copy_threads.h"

#include <algorithm>

namespace kelvara::recovery {
namespace {

// A helper's copy goes on until the threads are stopped, and publishes its
// progress in the job.
class HelperPace final : public CopyPace {
 public:
  HelperPace(const std::atomic<bool>& stopped, std::atomic<std::int64_t>& percent)
      : stopped_(stopped), percent_(percent) {}
  [[nodiscard]] bool GoOn() override { return !stopped_.load(std::memory_order_relaxed); }
  void Progress(std::int64_t percent) override {
    percent_.store(percent, std::memory_order_relaxed);
  }

 private:
  const std::atomic<bool>& stopped_;
  std::atomic<std::int64_t>& percent_;
};

}  // namespace

// For 8 processors this gives min(7, 4) = 4, for 2 it gives 1. A count of 0 gives 0 helpers, since
// the test comes before the unsigned subtraction.
unsigned CopyThreads::ThreadsFor(unsigned processors) {
  return processors < 2 ? 0 : std::min(processors - 1, kMostThreads);
}

CopyThreads::CopyThreads(const engine::ScanSession& session, unsigned threads) : session_(session) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { Run(); });
  }
}

CopyThreads::~CopyThreads() {
  // Stop empties the queue first, so that helpers woken with closing_ set find nothing waiting and
  // leave Run.
  Stop();
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void CopyThreads::Add(std::shared_ptr<RunsCopyJob> job) {
  {
    const std::lock_guard lock(mutex_);
    // Tested under the lock that Stop holds while it empties the queue, so no job can slip in
    // afterwards and wait forever.
    if (stopped_.load()) {
      job->Done = true;  // never begun
      return;
    }
    waiting_.push_back(std::move(job));
  }
  work_.notify_one();
}

bool CopyThreads::WaitFor(const RunsCopyJob& job, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (job.Done || wait.count() <= 0) {
    return job.Done;
  }
  watched_ = &job;
  const bool done = done_.wait_for(lock, wait, [&job] { return job.Done; });
  watched_ = nullptr;
  return done;
}

std::shared_ptr<RunsCopyJob> CopyThreads::TakeLast() {
  const std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    return nullptr;
  }
  std::shared_ptr<RunsCopyJob> job = std::move(waiting_.back());
  waiting_.pop_back();
  job->Begun = true;
  return job;
}

void CopyThreads::Stop() {
  // Declared outside the locked block, so jobs released here are destroyed after the mutex is
  // free.
  std::deque<std::shared_ptr<RunsCopyJob>> untaken;
  {
    const std::lock_guard lock(mutex_);
    stopped_.store(true);
    untaken.swap(waiting_);
    for (const std::shared_ptr<RunsCopyJob>& job : untaken) {
      job->Done = true;
    }
  }
  done_.notify_all();
}

void CopyThreads::Run() {
  CopyBuffer room;
  for (;;) {
    std::shared_ptr<RunsCopyJob> job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (waiting_.empty()) {
        return;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
      job->Begun = true;
    }
    HelperPace pace(stopped_, job->Percent);
    // A whole copy is flushed here, beside the command's thread, which then
    // only has to name the file.
    if (CopyRuns(session_, job->Runs, job->File, pace, room, job->Result) && !job->Result.Stopped &&
        job->File.IsPartial() && !job->File.Flush()) {
      job->Result.Outcome = CopyOutcome::WriteFailed;
      job->Result.WriteError = job->File.Error();
    }
    bool watched = false;
    {
      const std::lock_guard lock(mutex_);
      job->Done = true;
      watched = watched_ == job.get();
    }
    // Only the job waited for wakes the command's thread: a wake costs it
    // and the system more than the copy of a small file.
    if (watched) {
      done_.notify_all();
    }
  }
}

}  // namespace kelvara::recovery
