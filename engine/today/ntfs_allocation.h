#pragma once
// Today's allocation of an NTFS volume, read from its own boot sector and MFT:
// record 0 ($MFT) gives the MFT's runs and its $BITMAP of records in use,
// record 6 ($Bitmap) the cluster bitmap, one bit per cluster (bit i of byte
// i / 8, least significant bit first). Records are fixed up and walked with the
// attribute cursor; a record that is not whole, or a bitmap that cannot be
// read, leaves the allocation unknown.

#include <cstdint>
#include <span>

#include "engine/ntfs/known_record.h"
#include "engine/today/today_allocation.h"

namespace kelvara::engine {

// head: at least the volume's first 512 bytes, an NTFS boot sector.
[[nodiscard]] TodayAllocation ReadNtfsAllocation(const Volume& session,
                                                 std::span<const std::uint8_t> head,
                                                 WorkObserver& observer);

}  // namespace kelvara::engine
