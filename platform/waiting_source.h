#pragma once
// A source whose reads can be left behind. Every call that may wait for the
// device is made on a reading thread of the source's own, with buffers of its
// own; the caller waits in short slices and is asked between them whether to
// wait on. A read that is slow or hangs (a failing disk retrying, a network
// or FUSE file system that stopped answering) then never holds up a Stop: the
// caller gives up on it, the read is left to its thread, and its bytes, should
// they ever come, are thrown away.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/volume_source.h"

namespace kelvara::platform {

class WaitingSource final : public VolumeSource {
 public:
  // Asked between the slices of a wait, on the caller's thread: true to wait
  // on, false to give up on the call being waited for.
  using KeepWaiting = std::function<bool()>;
  // How long the caller waits for a read before it is asked again: short
  // enough that a Stop is seen at once, long enough that a fast read is
  // never asked about.
  static constexpr std::chrono::milliseconds kWaitSlice{20};

  WaitingSource(std::shared_ptr<VolumeSource> source, KeepWaiting keep_waiting);
  WaitingSource(const WaitingSource&) = delete;
  WaitingSource& operator=(const WaitingSource&) = delete;
  // Does not wait for a read that was given up on: its thread is left to
  // finish it, and ends then.
  ~WaitingSource() override;

  // A read given up on fails, its buffer zero. While a read given up on is
  // still in the system's hands and the caller will not wait, later reads
  // fail at once without reaching the source.
  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override;
  void ReadMany(std::span<ReadPiece> pieces) const override;
  std::optional<std::uint64_t> Size() const override;
  std::optional<std::uint64_t> NextData(std::uint64_t byte_offset) const override;
  std::uint64_t NextHole(std::uint64_t byte_offset) const override;
  void BeginReads() const override;
  void EndReads() const override;
  void WillRead(std::uint64_t byte_offset, std::uint64_t length) const override;
  bool Exists() const override;
  std::string DisplayPath() const override;
  const SourceLocation* Location() const override;
  bool Rotational() const override;

  // Calls given up on so far.
  [[nodiscard]] std::int64_t Abandoned() const;

  struct Worker;

 private:
  std::shared_ptr<VolumeSource> source_;
  KeepWaiting keep_waiting_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace kelvara::platform
