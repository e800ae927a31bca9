#include "platform/read_ring.h"

#include <liburing.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvara::platform {
namespace {

// A submission the system refuses for a moment (interrupted, short of
// resources) is tried again this often before the reads go one by one.
constexpr int kSubmitAttempts = 8;

// One io_uring, closed when it goes.
class Queue {
 public:
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue() {
    if (open_) {
      io_uring_queue_exit(&ring_);
    }
  }

  // Every read of a submission is handed to the system even when one of them
  // is refused; kernels without this flag read one by one.
  [[nodiscard]] bool Open() {
    open_ = io_uring_queue_init(ReadRing::kEntries, &ring_, IORING_SETUP_SUBMIT_ALL) == 0;
    return open_;
  }

  // Reads every entry of reads, ReadRing::kEntries at a time (see ReadAll).
  [[nodiscard]] bool ReadAll(int fd, std::span<RingRead> reads) {
    io_uring* ring = &ring_;
    for (RingRead& read : reads) {
      read.Result = -1;
    }
    std::size_t next = 0;
    while (next < reads.size()) {
      const std::size_t batch = std::min<std::size_t>(ReadRing::kEntries, reads.size() - next);
      unsigned queued = 0;
      for (std::size_t i = 0; i < batch; ++i) {
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        if (sqe == nullptr) {
          break;
        }
        RingRead& read = reads[next + i];
        io_uring_prep_read(sqe, fd, read.Buffer, read.Length, read.Offset);
        io_uring_sqe_set_data64(sqe, next + i);
        ++queued;
      }
      int submitted = 0;
      for (int attempt = 0; attempt < kSubmitAttempts; ++attempt) {
        submitted = io_uring_submit(ring);
        if (submitted != -EINTR && submitted != -EAGAIN) {
          break;
        }
      }
      if (queued == 0 || submitted <= 0) {
        return false;  // nothing of this batch is in flight
      }
      // Every read in flight is answered before the buffers go back to the
      // caller; an interrupted wait waits again.
      unsigned answered = 0;
      while (answered < static_cast<unsigned>(submitted)) {
        io_uring_cqe* cqe = nullptr;
        const int waited = io_uring_wait_cqe(ring, &cqe);
        if (waited == -EINTR || waited == -EAGAIN) {
          continue;
        }
        if (waited < 0) {
          return false;
        }
        const std::uint64_t index = io_uring_cqe_get_data64(cqe);
        if (index < reads.size()) {
          reads[index].Result = cqe->res;
        }
        io_uring_cqe_seen(ring, cqe);
        ++answered;
      }
      if (static_cast<unsigned>(submitted) < queued) {
        // The rest still sits in the ring, never seen by the system.
        return false;
      }
      next += queued;
    }
    return true;
  }

 private:
  io_uring ring_{};
  bool open_ = false;
};

// The second queue and the thread that serves it. The caller hands it one
// span of reads at a time and waits for the answer before touching the span
// or handing it another.
class HelperQueue {
 public:
  HelperQueue() = default;
  HelperQueue(const HelperQueue&) = delete;
  HelperQueue& operator=(const HelperQueue&) = delete;
  ~HelperQueue() {
    if (thread_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
  }

  // False where the queue or its thread cannot be had.
  [[nodiscard]] bool Start() {
    if (!queue_.Open()) {
      return false;
    }
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Post(int fd, std::span<RingRead> reads) {
    {
      const std::lock_guard lock(mutex_);
      fd_ = fd;
      work_ = reads;
      posted_ = true;
      answered_ = false;
    }
    changed_.notify_all();
  }

  // Waits until the reads posted last are answered; their outcome.
  [[nodiscard]] bool Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return answered_; });
    return ok_;
  }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return posted_ || stopping_; });
      if (stopping_) {
        return;
      }
      posted_ = false;
      const int fd = fd_;
      const std::span<RingRead> work = work_;
      lock.unlock();
      const bool ok = queue_.ReadAll(fd, work);
      lock.lock();
      ok_ = ok;
      answered_ = true;
      changed_.notify_all();
    }
  }

  Queue queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  std::span<RingRead> work_;
  bool posted_ = false;
  bool answered_ = false;
  bool ok_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: started after, and joined before, the rest goes
};

}  // namespace

struct ReadRing::State {
  Queue First;
  std::unique_ptr<HelperQueue> Second;  // absent with one queue
};

ReadRing::ReadRing(std::unique_ptr<State> state) : state_(std::move(state)) {}

ReadRing::~ReadRing() = default;

std::unique_ptr<ReadRing> ReadRing::Open(unsigned queues) {
  auto state = std::make_unique<State>();
  if (!state->First.Open()) {
    return nullptr;
  }
  if (queues >= kMaxQueues) {
    auto second = std::make_unique<HelperQueue>();
    if (second->Start()) {
      state->Second = std::move(second);
    }
  }
  return std::unique_ptr<ReadRing>(new ReadRing(std::move(state)));
}

unsigned ReadRing::Queues() const {
  return state_->Second ? kMaxQueues : 1;
}

bool ReadRing::ReadAll(int fd, std::span<RingRead> reads) {
  if (!state_->Second || reads.size() < kSplitAtLeast) {
    return state_->First.ReadAll(fd, reads);
  }
  const std::size_t half = reads.size() / 2;
  state_->Second->Post(fd, reads.subspan(half));
  const bool first = state_->First.ReadAll(fd, reads.first(half));
  // The second half's buffers are the system's until its thread is answered.
  const bool second = state_->Second->Wait();
  return first && second;
}

}  // namespace kelvara::platform
