// Run lists of outside bytes, decoded from every start position.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/base/work_observer.h"
#include "engine/ntfs/data_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  const std::span<const std::uint8_t> bytes(data, size);
  WorkObserver observer;
  for (ImagePos q = 0; q <= size && q < 64; ++q) {
    (void)DecodeDataRuns(bytes, q, observer);
  }
  (void)DecodeDataRuns(bytes, size + 1, observer);
  return 0;
}
