#pragma once
// The selected volume as every read of it needs it: where its source is
// looked up, which drive it is, its geometry, the gate all its reads pass,
// and the two flags through which Stop and Skip reach the loops that read it.
// The scan's session is one (engine/scan/scan_session.h); a command or a test
// that only reads a volume makes one of its own.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/base/volume_geometry.h"
#include "platform/drive_table.h"

namespace kelvara::engine {

// Lets one read of the selected volume reach its source at a time, whichever
// thread makes it: the restore copies files on helper threads, while a source
// keeps one handle and one ring for all its reads. A copied session has a gate
// of its own.
//
// A scan's read that is slow waits with the window's messages pumped (see
// ScanObserver::ProcessMessagesWhileWaiting), holding the gate. Should a
// handler run by that pump read the volume again, on the same thread, it
// would wait for a gate that only its own caller can open: a deadlock. Such
// a read is refused instead (Entered() is false, the read fails at once and
// touches nothing); reads from other threads wait for the gate as always.
class ReadGate {
 public:
  // Holds the gate until it goes (when entered).
  class Entry {
   public:
    Entry() = default;
    Entry(Entry&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Entry& operator=(Entry&&) = delete;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (gate_ != nullptr) {
        gate_->Leave();
      }
    }
    // False for a read made on the thread that holds the gate already.
    [[nodiscard]] bool Entered() const { return gate_ != nullptr; }

   private:
    friend class ReadGate;
    explicit Entry(const ReadGate* gate) : gate_(gate) {}
    const ReadGate* gate_ = nullptr;
  };

  ReadGate() = default;
  ReadGate(const ReadGate& /*other*/) {}
  ReadGate& operator=(const ReadGate& /*other*/) { return *this; }
  ~ReadGate() = default;

  [[nodiscard]] Entry Enter() const {
    // Only this thread ever stores its own id here, and clears it before it
    // lets the gate go: the id read equals this thread's only while this
    // thread holds the gate.
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      return Entry();
    }
    mutex_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return Entry(this);
  }

 private:
  void Leave() const {
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

  mutable std::mutex mutex_;
  mutable std::atomic<std::thread::id> holder_{};
};

struct Volume {
  // Where volumes are looked up by letter; not owned.
  const platform::DriveTable* Drives = nullptr;
  // Every read of the selected volume passes it (engine/volume/volume_reader.h).
  ReadGate Reads;

  std::string SelectedDrive;  // "C:"
  VolumeGeometry Geometry;

  // Cleared by Stop, set by Skip for the step that runs: long reads and
  // loops test them after each unit of work and end early.
  bool ScanRunning = false;
  bool SkipRequested = false;
};

}  // namespace kelvara::engine
