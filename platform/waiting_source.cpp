#include "platform/waiting_source.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kelvara::platform {

namespace {

// One call made on the reading thread. What it reads it keeps in storage of
// its own (captured by Run), so a call given up on can still finish.
struct Job {
  std::function<void(const VolumeSource&)> Run;
  bool Waited = false;  // a caller waits for it
  bool Done = false;
  bool Abandoned = false;
};

}  // namespace

struct WaitingSource::Worker {
  std::shared_ptr<VolumeSource> Source;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<std::shared_ptr<Job>> Queue;
  std::shared_ptr<Job> Current;  // the call in the system's hands
  bool Stopping = false;
  std::int64_t AbandonedCalls = 0;
  std::thread Thread;

  // The reading thread: calls in the order posted, until the source goes
  // and nothing is left to do.
  static void Serve(const std::shared_ptr<Worker>& self) {
    std::unique_lock lock(self->Mutex);
    for (;;) {
      self->Changed.wait(lock, [&] { return !self->Queue.empty() || self->Stopping; });
      if (self->Queue.empty()) {
        return;
      }
      std::shared_ptr<Job> job = std::move(self->Queue.front());
      self->Queue.pop_front();
      if (job->Abandoned) {  // nobody waits for it any more
        continue;
      }
      self->Current = job;
      lock.unlock();
      job->Run(*self->Source);
      lock.lock();
      self->Current.reset();
      job->Done = true;
      self->Changed.notify_all();
    }
  }

  // A call nobody waits for (given up on, or advice) is in the system's hands.
  [[nodiscard]] bool Stuck() {
    const std::lock_guard lock(Mutex);
    return Current && (Current->Abandoned || !Current->Waited);
  }

  void Post(const std::shared_ptr<Job>& job) {
    {
      const std::lock_guard lock(Mutex);
      Queue.push_back(job);
    }
    Changed.notify_all();
  }

  // Waits for job in slices, asking keep_waiting between them; false when
  // it was given up on.
  [[nodiscard]] bool Wait(const std::shared_ptr<Job>& job, const KeepWaiting& keep_waiting) {
    for (;;) {
      {
        std::unique_lock lock(Mutex);
        if (Changed.wait_for(lock, kWaitSlice, [&] { return job->Done; })) {
          return true;
        }
      }
      if (keep_waiting && keep_waiting()) {
        continue;
      }
      const std::lock_guard lock(Mutex);
      if (job->Done) {
        return true;
      }
      job->Abandoned = true;
      ++AbandonedCalls;
      return false;
    }
  }
};

namespace {

// Runs run on the reading thread and waits for it; false when it was given
// up on, or not made because a call given up on still holds the thread and
// the caller will not wait.
bool Call(WaitingSource::Worker& worker, const WaitingSource::KeepWaiting& keep_waiting,
          std::function<void(const VolumeSource&)> run) {
  if (worker.Stuck() && !(keep_waiting && keep_waiting())) {
    return false;
  }
  auto job = std::make_shared<Job>();
  job->Run = std::move(run);
  job->Waited = true;
  worker.Post(job);
  return worker.Wait(job, keep_waiting);
}

// Posts run without waiting for it: the opening and closing of a hold and
// advice, which are made in their order among the reads, even once the
// caller has given up on a read before them.
void PostOnly(WaitingSource::Worker& worker, std::function<void(const VolumeSource&)> run) {
  auto job = std::make_shared<Job>();
  job->Run = std::move(run);
  worker.Post(job);
}

}  // namespace

WaitingSource::WaitingSource(std::shared_ptr<VolumeSource> source, KeepWaiting keep_waiting)
    : source_(std::move(source)),
      keep_waiting_(std::move(keep_waiting)),
      worker_(std::make_shared<Worker>()) {
  worker_->Source = source_;
  try {
    worker_->Thread = std::thread([worker = worker_] { Worker::Serve(worker); });
  } catch (const std::system_error&) {
    worker_.reset();  // no thread to be had: calls are made on the caller's thread
  }
}

WaitingSource::~WaitingSource() {
  if (!worker_) {
    return;
  }
  bool idle = false;
  {
    const std::lock_guard lock(worker_->Mutex);
    worker_->Stopping = true;
    // Calls still queued behind a stuck one are not waited for.
    idle = !worker_->Current;
  }
  worker_->Changed.notify_all();
  if (idle) {
    worker_->Thread.join();
  } else {
    worker_->Thread.detach();
  }
}

bool WaitingSource::ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const {
  if (!worker_) {
    return source_->ReadAt(byte_offset, buffer);
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(buffer.size());
  auto read = std::make_shared<bool>(false);
  // The reason of a failed read is the reading thread's: it is told on the
  // caller's thread too.
  auto error = std::make_shared<int>(0);
  if (!Call(*worker_, keep_waiting_, [bytes, read, error, byte_offset](const VolumeSource& source) {
        *read = source.ReadAt(byte_offset, *bytes);
        *error = *read ? 0 : LastReadError();
      })) {
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return false;
  }
  std::copy(bytes->begin(), bytes->end(), buffer.begin());
  if (!*read) {
    SetLastReadError(*error);
  }
  return *read;
}

void WaitingSource::ReadMany(std::span<ReadPiece> pieces) const {
  if (!worker_) {
    source_->ReadMany(pieces);
    return;
  }
  // The pieces again, over one buffer of the call's own.
  std::size_t total = 0;
  for (const ReadPiece& piece : pieces) {
    total += piece.Buffer.size();
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(total);
  auto own = std::make_shared<std::vector<ReadPiece>>();
  own->reserve(pieces.size());
  std::size_t at = 0;
  for (const ReadPiece& piece : pieces) {
    own->push_back({piece.ByteOffset,
                    std::span<std::uint8_t>(bytes->data() + at, piece.Buffer.size()), false,
                    false});
    at += piece.Buffer.size();
  }
  const bool answered = Call(*worker_, keep_waiting_, [bytes, own](const VolumeSource& source) {
    (void)bytes;  // the pieces' buffer lives as long as the call
    source.ReadMany(*own);
  });
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ReadPiece& piece = pieces[i];
    if (!answered) {
      std::fill(piece.Buffer.begin(), piece.Buffer.end(), std::uint8_t{0});
      piece.Read = false;
      piece.Hole = false;
      continue;
    }
    const ReadPiece& done = (*own)[i];
    std::copy(done.Buffer.begin(), done.Buffer.end(), piece.Buffer.begin());
    piece.Read = done.Read;
    piece.Hole = done.Hole;
  }
}

std::optional<std::uint64_t> WaitingSource::Size() const {
  if (!worker_) {
    return source_->Size();
  }
  auto size = std::make_shared<std::optional<std::uint64_t>>();
  if (!Call(*worker_, keep_waiting_,
            [size](const VolumeSource& source) { *size = source.Size(); })) {
    return std::nullopt;
  }
  return *size;
}

std::optional<std::uint64_t> WaitingSource::NextData(std::uint64_t byte_offset) const {
  if (!worker_) {
    return source_->NextData(byte_offset);
  }
  auto next = std::make_shared<std::optional<std::uint64_t>>(byte_offset);
  if (!Call(*worker_, keep_waiting_, [next, byte_offset](const VolumeSource& source) {
        *next = source.NextData(byte_offset);
      })) {
    return byte_offset;  // nothing told: the read there says what is wrong
  }
  return *next;
}

std::uint64_t WaitingSource::NextHole(std::uint64_t byte_offset) const {
  if (!worker_) {
    return source_->NextHole(byte_offset);
  }
  auto hole = std::make_shared<std::uint64_t>(UINT64_MAX);
  if (!Call(*worker_, keep_waiting_, [hole, byte_offset](const VolumeSource& source) {
        *hole = source.NextHole(byte_offset);
      })) {
    return UINT64_MAX;
  }
  return *hole;
}

void WaitingSource::BeginReads() const {
  if (!worker_) {
    source_->BeginReads();
    return;
  }
  PostOnly(*worker_, [](const VolumeSource& source) { source.BeginReads(); });
}

void WaitingSource::EndReads() const {
  if (!worker_) {
    source_->EndReads();
    return;
  }
  PostOnly(*worker_, [](const VolumeSource& source) { source.EndReads(); });
}

void WaitingSource::WillRead(std::uint64_t byte_offset, std::uint64_t length) const {
  if (!worker_) {
    source_->WillRead(byte_offset, length);
    return;
  }
  PostOnly(*worker_, [byte_offset, length](const VolumeSource& source) {
    source.WillRead(byte_offset, length);
  });
}

bool WaitingSource::Exists() const {
  if (!worker_) {
    return source_->Exists();
  }
  auto exists = std::make_shared<bool>(false);
  return Call(*worker_, keep_waiting_,
              [exists](const VolumeSource& source) { *exists = source.Exists(); }) &&
         *exists;
}

std::string WaitingSource::DisplayPath() const {
  return source_->DisplayPath();
}

const SourceLocation* WaitingSource::Location() const {
  return source_->Location();
}

std::int64_t WaitingSource::Abandoned() const {
  if (!worker_) {
    return 0;
  }
  const std::lock_guard lock(worker_->Mutex);
  return worker_->AbandonedCalls;
}

}  // namespace kelvara::platform
