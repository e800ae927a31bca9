#pragma once
// Copies of plain runs made on helper threads, so that a restore of many files
// keeps every processor busy: the command's thread decodes each record and
// creates its file, the helpers read and write the data. A file costs the
// destination's file system a create and a close whatever the copy does, and
// page-cache writes cost a processor per writer, so one thread falls behind
// a plain copy of as many bytes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/scan/scan_session.h"
#include "platform/output_file.h"
#include "recovery/file_restorer.h"

namespace kelvara::recovery {

// One file's copy handed to the helpers: the open file, its runs and the
// result so far (from PrepareCopy). The command's thread reads File and
// Result only once WaitFor says the job is done.
struct RunsCopyJob {
  RunsCopyJob(platform::OutputFile file, RunsToCopy runs, CopyResult result)
      : File(std::move(file)), Runs(std::move(runs)), Result(std::move(result)) {}

  platform::OutputFile File;
  RunsToCopy Runs;
  CopyResult Result;
  // The copy's progress as CopyProgress gives it; read at any time.
  std::atomic<std::int64_t> Percent{0};
  // Set by the helpers under the threads' lock.
  bool Begun = false;  // a helper took the job (a stopped job may never be)
  bool Done = false;   // no helper touches the job again
};

class CopyThreads {
 public:
  // More helpers than this gain nothing: the destination's file system and
  // the copy into the page cache are shared by all of them.
  static constexpr unsigned kMostThreads = 4;

  // Helpers for a machine of this many processors: one for each processor
  // but the one of the command's thread, which copies too when it is ahead
  // (TakeLast); at most kMostThreads. None on a machine of one.
  [[nodiscard]] static unsigned ThreadsFor(unsigned processors);

  // threads helpers reading the selected volume of session (its reads pass
  // its ReadGate), which outlives them.
  CopyThreads(const engine::ScanSession& session, unsigned threads);
  CopyThreads(const CopyThreads&) = delete;
  CopyThreads& operator=(const CopyThreads&) = delete;
  // Stops the copies and waits for the helpers.
  ~CopyThreads();

  // Copies are taken in the order given; after Stop a job added is done at
  // once, never begun.
  void Add(std::shared_ptr<RunsCopyJob> job);
  // Waits at most wait for job to be done; true when it is.
  [[nodiscard]] bool WaitFor(const RunsCopyJob& job, std::chrono::milliseconds wait);
  // The job added last that no helper has taken, handed back to the caller
  // to copy itself (it is then Begun, and the caller sets Done); nothing
  // when every job is taken.
  [[nodiscard]] std::shared_ptr<RunsCopyJob> TakeLast();
  // Copies under way end between two pieces, their results marked Stopped
  // (the command takes those files back); jobs not yet taken end without
  // being begun.
  void Stop();

 private:
  void Run();

  const engine::ScanSession& session_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job was added, or Stop
  std::condition_variable done_;  // a job is done
  std::deque<std::shared_ptr<RunsCopyJob>> waiting_;
  const RunsCopyJob* watched_ = nullptr;  // the job WaitFor waits for
  std::atomic<bool> stopped_{false};
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelvara::recovery
