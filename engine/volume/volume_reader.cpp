#include "engine/volume/volume_reader.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/checked_math.h"
#include "engine/base/disk_position.h"

namespace kelvara::engine {

namespace {

// The byte offset of a sector, formed from two 32-bit halves: W sectors make
// up 4 GiB, the high half counts whole W-sector blocks and the low half the
// bytes within one (modulo 2^32). For every power-of-two sector size this is
// exactly sector x size. Without a sector size (no probe has run yet, or the
// last one read a boot sector stating 0 bytes per sector) only sector 0, at
// byte 0, can be placed.
std::optional<std::uint64_t> SectorOffset(std::uint64_t sector, std::int64_t bytes_per_sector) {
  if (bytes_per_sector <= 0) {
    return sector == 0 ? std::optional<std::uint64_t>{0} : std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(bytes_per_sector);
  const std::uint64_t w = std::uint64_t{0xFFFFFFFFu} / size + 1;
  const std::uint64_t high = sector / w;
  const auto low = static_cast<std::uint32_t>((sector % w) * size);
  return (high << 32) | low;
}

const platform::VolumeSource* SelectedSource(const Volume& session) {
  return session.Drives != nullptr ? session.Drives->Find(session.SelectedDrive) : nullptr;
}

// Zeroes the buffer of a read of sector (unless zero_first is false), then
// places it: its byte offset on the volume, or nothing when it is refused
// (beyond SectorCount, or no sector size to place it by).
std::optional<std::uint64_t> PlaceRead(const Volume& session, SectorNumber sector,
                                       std::span<std::uint8_t> bytes, bool zero_first = true) {
  if (zero_first) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  }
  const std::int64_t sector_count = session.Geometry.SectorCount;
  if (sector.Value() < 0 || sector_count < sector.Value()) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> offset =
      SectorOffset(static_cast<std::uint64_t>(sector.Value()), session.Geometry.BytesPerSector);
  const auto start =
      static_cast<std::uint64_t>(std::max<std::int64_t>(session.Geometry.StartByte.Value(), 0));
  if (!offset || *offset > UINT64_MAX - start) {
    return std::nullopt;
  }
  return *offset + start;
}

}  // namespace

bool ReadSectors(const Volume& session, SectorNumber sector, std::uint8_t* buffer,
                 std::int32_t count) {
  // A read that is refused here has no system reason.
  platform::SetLastReadError(0);
  if (count < 0) {
    // A negative count describes no buffer at all.
    return false;
  }
  const std::span<std::uint8_t> bytes(buffer, static_cast<std::size_t>(count));
  const auto offset = PlaceRead(session, sector, bytes);
  const platform::VolumeSource* source = SelectedSource(session);
  if (source == nullptr || !offset) {
    return false;
  }
  // A read that fails part way keeps the bytes it delivered; the source
  // leaves the rest zero.
  const auto gate = session.Reads.Enter();
  // Refused: a read from inside the wait of another (ReadGate).
  return gate.Entered() && source->ReadAt(*offset, bytes);
}

void ReadSectorsMany(const Volume& session, std::span<SectorRead> reads, bool zero_first) {
  const platform::VolumeSource* source = SelectedSource(session);
  std::vector<platform::ReadPiece> pieces;
  std::vector<std::size_t> owners;  // the entry of each piece
  pieces.reserve(reads.size());
  owners.reserve(reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    SectorRead& read = reads[i];
    read.Read = false;
    if (read.Count < 0) {
      continue;
    }
    const std::span<std::uint8_t> bytes(read.Buffer, static_cast<std::size_t>(read.Count));
    const auto offset = PlaceRead(session, read.Sector, bytes, zero_first);
    if (source == nullptr || !offset) {
      continue;
    }
    pieces.push_back({*offset, bytes, false});
    owners.push_back(i);
  }
  if (pieces.empty()) {
    return;
  }
  {
    const auto gate = session.Reads.Enter();
    if (!gate.Entered()) {
      return;  // refused (ReadGate): every entry stays unread
    }
    source->ReadMany(pieces);
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    reads[owners[k]].Read = pieces[k].Read;
  }
}

platform::HeldReads HoldSelectedVolume(const Volume& session) {
  const auto gate = session.Reads.Enter();
  return platform::HeldReads(gate.Entered() ? SelectedSource(session) : nullptr);
}

void AdviseClusters(const Volume& session, ClusterNumber cluster, std::int64_t count) {
  const auto& geometry = session.Geometry;
  if (geometry.SectorPerCluster <= 0 || geometry.BytesPerSector <= 0 || cluster.Value() < 0 ||
      count <= 0) {
    return;
  }
  // A run from a damaged record can name a cluster whose sector or byte does
  // not fit in 64 bits: no volume holds it, nothing is advised.
  const std::optional<SectorNumber> first = FirstSectorOf(cluster, geometry.SectorPerCluster);
  const std::int64_t sector_count = geometry.SectorCount;
  if (!first || first->Value() >= sector_count) {
    return;
  }
  const std::int64_t sectors =
      std::min(CheckedMul(count, geometry.SectorPerCluster).value_or(INT64_MAX),
               sector_count - first->Value());
  const std::optional<ByteOffset> from = FirstByteOf(*first, geometry.BytesPerSector);
  const std::optional<std::int64_t> length = CheckedMul(sectors, geometry.BytesPerSector);
  if (!from || !length) {
    return;
  }
  if (const platform::VolumeSource* source = SelectedSource(session); source != nullptr) {
    const auto gate = session.Reads.Enter();
    if (!gate.Entered()) {
      return;  // refused (ReadGate); advice only
    }
    source->WillRead(
        static_cast<std::uint64_t>(std::max<std::int64_t>(geometry.StartByte.Value(), 0)) +
            static_cast<std::uint64_t>(from->Value()),
        static_cast<std::uint64_t>(*length));
  }
}

SectorNumber ClusterToSector(const Volume& session, ClusterNumber cluster) {
  return FirstSectorOf(cluster, session.Geometry.SectorPerCluster).value_or(kNoSector);
}

}  // namespace kelvara::engine
