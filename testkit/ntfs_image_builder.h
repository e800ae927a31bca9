#pragma once
// Builds small NTFS images in memory: a boot sector whose fields are set by
// name, and any bytes or clusters a test wants to place behind it (MFT
// records, file data). Fields left alone keep the values of a small,
// ordinary volume.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::testing {

class NtfsImageBuilder {
 public:
  NtfsImageBuilder();

  // Boot-sector fields.
  NtfsImageBuilder& OemId(std::string_view id);  // padded with blanks to 8 bytes
  NtfsImageBuilder& BytesPerSector(std::uint16_t bytes);
  // The raw byte at 0x0D: counts up to 128, above that 2^(256 - v) sectors.
  NtfsImageBuilder& SectorsPerClusterByte(std::uint8_t value);
  NtfsImageBuilder& TotalSectors(std::uint64_t sectors);
  NtfsImageBuilder& MftCluster(std::uint64_t cluster);
  NtfsImageBuilder& MftMirrorCluster(std::uint64_t cluster);
  NtfsImageBuilder& ClustersPerMftRecordByte(std::uint8_t value);

  // Size of the built image in bytes (the boot sector's total-sector field is
  // independent of it, so a test can state a 10 GiB volume in 64 KiB).
  NtfsImageBuilder& ImageSize(std::size_t bytes);

  // Bytes placed into the image at a byte offset, or at the first byte of a
  // cluster (as the boot sector's geometry places it), applied in order.
  NtfsImageBuilder& PutBytes(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  NtfsImageBuilder& PutCluster(std::uint64_t cluster, std::span<const std::uint8_t> bytes);

  [[nodiscard]] std::uint32_t SectorSize() const { return bytes_per_sector_; }
  [[nodiscard]] std::uint64_t ClusterSize() const;
  [[nodiscard]] std::uint64_t ClusterOffset(std::uint64_t cluster) const;

  // The boot sector alone (one sector of the stated size, at least 512 bytes).
  [[nodiscard]] std::vector<std::uint8_t> BootSector() const;
  // The whole image: the boot sector at byte 0, then the placed bytes; zeros elsewhere.
  [[nodiscard]] std::vector<std::uint8_t> Build() const;

 private:
  struct Placement {
    std::uint64_t Offset;
    std::vector<std::uint8_t> Bytes;
  };

  std::string oem_id_ = "NTFS    ";
  std::uint16_t bytes_per_sector_ = 512;
  std::uint8_t sectors_per_cluster_ = 8;
  std::uint64_t total_sectors_ = 0;
  std::uint64_t mft_cluster_ = 4;
  std::uint64_t mft_mirror_cluster_ = 0;
  std::uint8_t clusters_per_mft_record_ = 0xF6;  // -10: records of 2^10 bytes
  std::size_t image_size_ = 0;
  std::vector<Placement> placements_;
};

}  // namespace kelvara::testing
