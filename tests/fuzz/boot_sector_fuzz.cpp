// The boot-sector probe and the drive information of a volume whose first
// sectors are outside bytes; without a boot sector at its start or end, the
// search of its old MFT records for the geometry (and the cluster-size
// evidence of their folders' index runs).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scan/boot_sector.h"
#include "engine/scan/drive_info.h"
#include "tests/fuzz/fuzz_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvara::fuzz::FuzzVolume volume(std::vector<std::uint8_t>(data, data + size));
  (void)kelvara::engine::ProbeBootSector(volume.session);
  (void)kelvara::engine::DriveBoxChange(volume.session, "C:");
  return 0;
}
