// Fuzz target: the attribute-list walk. The input is the list's value, and
// also the body of a base record whose resident $ATTRIBUTE_LIST holds it,
// decoded against an image of extension records made of the same bytes; no
// read may leave the list, the records or the image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/ntfs/attribute_list.h"
#include "engine/records/file_record_decoder.h"
#include "engine/scan/scan_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  const std::span<const std::uint8_t> input(data, size);
  for (const AttributeListEntry& entry : ParseAttributeList(input)) {
    (void)entry;
  }

  // Record 0: "FILE", first attribute at 56, a resident $ATTRIBUTE_LIST
  // holding the input (up to what fits); records 1 to 3: the input itself.
  constexpr std::size_t kRecord = 1024;
  ScanSession session;
  session.Geometry.BytesPerSector = 512;
  session.Geometry.SectorPerCluster = 8;
  session.Geometry.BytesPerCluster = 4096;
  std::vector<std::uint8_t>& image = session.MFTImage;
  image.assign(5 * kRecord, 0);
  const std::size_t list_bytes = std::min<std::size_t>(size, kRecord - 56 - 24 - 8);
  const std::uint8_t header[] = {'F', 'I', 'L', 'E', 48, 0, 1, 0};
  std::copy(std::begin(header), std::end(header), image.begin());
  image[20] = 56;
  const std::size_t length = (24 + list_bytes + 7) / 8 * 8;
  image[56] = 0x20;
  image[60] = static_cast<std::uint8_t>(length);
  image[61] = static_cast<std::uint8_t>(length >> 8);
  image[56 + 16] = static_cast<std::uint8_t>(list_bytes);
  image[56 + 17] = static_cast<std::uint8_t>(list_bytes >> 8);
  image[56 + 20] = 24;
  std::copy(data, data + list_bytes, image.begin() + 56 + 24);
  const std::size_t end = 56 + length;
  image[end] = image[end + 1] = image[end + 2] = image[end + 3] = 0xFF;
  for (std::size_t r = 1; r < 4; ++r) {
    std::copy(data, data + std::min(size, kRecord),
              image.begin() + static_cast<std::ptrdiff_t>(r * kRecord));
  }
  session.MFTImageSize = static_cast<std::int32_t>(4 * kRecord);
  WorkObserver observer;
  (void)DecodeFileRecord(session, 0, observer);
  (void)NamedStreams(session, 0, observer);
  return 0;
}
