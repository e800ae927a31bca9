// The update-sequence fix-up on outside bytes: it stays inside the record and
// the image, and applying it again changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/records/mft_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  std::vector<std::uint8_t> image(data, data + size);
  // Records of 1, 2 and 4 KiB, chosen by the first byte.
  const std::uint64_t record_size = std::uint64_t{1024} << (size > 0 ? data[0] % 3 : 0);
  for (ImagePos p = 0; p < image.size() || p == 0; p += record_size / 2) {
    ApplyFixups(image, p, record_size);
    const std::vector<std::uint8_t> once = image;
    ApplyFixups(image, p, record_size);
    if (image != once) {
      std::abort();  // a second fix-up must give the same bytes
    }
  }
  return 0;
}
