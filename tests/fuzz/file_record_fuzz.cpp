// The file record decoder (resident values and run lists) on a record of
// outside bytes, at the start and at the end of the MFT image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/work_observer.h"
#include "engine/records/file_record_decoder.h"
#include "engine/records/mft_record.h"
#include "engine/scan/scan_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  ScanSession session;
  session.MFTImage.assign(data, data + size);
  session.MFTImageSize = static_cast<std::int32_t>(size);
  WorkObserver observer;
  // Records of 1, 2 and 4 KiB, chosen by the first byte.
  session.Geometry.BytesPerRecord = std::int64_t{1024} << (size > 0 ? data[0] % 3 : 0);
  const auto record_size = static_cast<std::size_t>(session.Geometry.BytesPerRecord);
  for (std::size_t offset = 0; offset < size || offset == 0; offset += record_size) {
    (void)DecodeFileRecord(session, static_cast<std::int32_t>(offset), observer);
    if (session.CurrentFile.DataResident &&
        session.CurrentFile.ResidentData.size() <
            static_cast<std::size_t>(session.CurrentFile.ResidentSize)) {
      __builtin_trap();  // the value said to be there must be there
    }
  }
  return 0;
}
