// A folder's index on outside bytes: the input read as an index block (at the
// VCN it states, so the parser gets past that test), as the header the search
// of the data area sizes a block by, and as an $INDEX_ROOT value. Every entry
// found must carry a name its key can hold; a size told must be one a block
// can have.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/index_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  // 255 UTF-16 units give at most 3 bytes of UTF-8 each.
  constexpr std::size_t kLongestName = 255 * 3;
  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<IndexEntryName> entries;
  (void)ReadIndexRoot(bytes, entries);
  (void)IndexRootBlockBytes(bytes);
  const std::int64_t block = IndexBlockBytesAt(bytes);
  if (block != 0 &&
      (block < kSmallestIndexBlock || block > kLargestIndexBlock || (block & (block - 1)) != 0)) {
    std::abort();
  }
  const std::uint64_t vcn = LoadU64(bytes, index_block_field::kVcn);
  (void)ReadIndexBlock(bytes, vcn, entries);
  for (const IndexEntryName& entry : entries) {
    if (entry.Name.size() > kLongestName) {
      std::abort();
    }
  }
  return 0;
}
