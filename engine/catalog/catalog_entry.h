#pragma once
// CatalogEntry: one found file as the catalogue holds it, in the volume's own
// terms. Times stay FILETIMEs (100 ns units since 1601-01-01 UTC) until they
// are shown: a local date text cannot be turned back into the moment it
// stood for (the repeated hour at the end of summer time reads twice).

#include <cstdint>
#include <optional>

namespace kelvara::engine {

struct CatalogEntry {
  std::int64_t RecordOffset = 0;  // the file's record in the MFT image; 0: none
  std::int64_t Size = 0;          // bytes of data
  // The creation time from $STANDARD_INFORMATION, exactly as on the volume;
  // nothing when the record has none or the entry was read from text.
  std::optional<std::uint64_t> Created;
  bool operator==(const CatalogEntry&) const = default;
};

// FILETIME counts 100 ns; its epoch lies this many seconds before 1970-01-01.
inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
inline constexpr std::int64_t kFileTimeSecondsBeforeUnixEpoch = 11644473600;
// Larger FILETIMEs are invalid (the value is signed on the volume).
inline constexpr std::uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;

// A FILETIME as whole seconds since 1970-01-01 UTC, rounded towards the past
// (so 0.5 s before 1970 is -1); nothing for an invalid one.
[[nodiscard]] constexpr std::optional<std::int64_t> FileTimeToUnixSeconds(std::uint64_t filetime) {
  if (filetime > kLargestFileTime) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(filetime / kFileTimeTicksPerSecond) -
         kFileTimeSecondsBeforeUnixEpoch;
}

}  // namespace kelvara::engine
