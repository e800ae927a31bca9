// MBR (with extended partitions) and GPT tables of outside bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/partition_table.h"
#include "tests/fuzz/fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kelvara::fuzz::BytesSource disk(std::vector<std::uint8_t>(data, data + size));
  (void)kelvara::platform::ReadPartitionTable(disk);
  return 0;
}
