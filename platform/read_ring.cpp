#include "platform/read_ring.h"

#include <liburing.h>

#include <algorithm>
#include <cerrno>

namespace kelvara::platform {
namespace {

// A submission the system refuses for a moment (interrupted, short of
// resources) is tried again this often before the reads go one by one.
constexpr int kSubmitAttempts = 8;

}  // namespace

struct ReadRing::State {
  io_uring Ring{};
};

ReadRing::ReadRing(std::unique_ptr<State> state) : state_(std::move(state)) {}

ReadRing::~ReadRing() {
  io_uring_queue_exit(&state_->Ring);
}

std::unique_ptr<ReadRing> ReadRing::Open() {
  auto state = std::make_unique<State>();
  // Every read of a submission is handed to the system even when one of them
  // is refused; kernels without this flag read one by one.
  if (io_uring_queue_init(kEntries, &state->Ring, IORING_SETUP_SUBMIT_ALL) != 0) {
    return nullptr;
  }
  return std::unique_ptr<ReadRing>(new ReadRing(std::move(state)));
}

bool ReadRing::ReadAll(int fd, std::span<RingRead> reads) {
  io_uring* ring = &state_->Ring;
  for (RingRead& read : reads) {
    read.Result = -1;
  }
  std::size_t next = 0;
  while (next < reads.size()) {
    const std::size_t batch = std::min<std::size_t>(kEntries, reads.size() - next);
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

}  // namespace kelvara::platform
