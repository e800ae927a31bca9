#pragma once
// The kinds of file the carver knows: one table entry each, with the bytes
// that start such a file, how its end is found (and its structure checked on
// the way), the most bytes it may take, and the extension and folder its
// carved files get.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/carving/carve_bytes.h"

namespace kelvara::engine::carving {

// What an end finder made of a candidate.
enum class EndKind : std::uint8_t {
  Invalid,  // not a file of the kind, or cut short: nothing is offered
  Found,    // the structure checked out and ends at Length
  Unknown,  // the start checked out, but no end was found before the kind's bound:
            // offered cut at the bound, marked "end unknown"
};

struct CarveEnd {
  EndKind Kind = EndKind::Invalid;
  std::int64_t Length = 0;
  // A more exact extension than the kind's (a ZIP that is a .docx); "" when none.
  std::string_view Extension;
};

using EndFinder = CarveEnd (*)(CandidateBytes& bytes);

// The folder of "Carved files" a kind's files go to.
enum class CarveCategory : std::uint8_t { Pictures, Documents, Archives, Audio, Video, Databases };

[[nodiscard]] std::string_view CategoryName(CarveCategory category);
// The folder of a file whose kind found a more exact extension (a RIFF that
// is a WebP picture or an AVI film, a ZIP that is a document).
[[nodiscard]] CarveCategory CategoryOf(std::string_view extension, CarveCategory kind_category);

struct Signature {
  std::string_view Magic;        // the bytes a file starts with...
  std::int64_t MagicOffset = 0;  // ...this far from its start
  EndFinder FindEnd = nullptr;
  std::int64_t MaxBytes = 0;  // the bound the candidate is read up to
  std::string_view Extension;
  CarveCategory Category = CarveCategory::Documents;
};

// Bytes of a cluster's start a signature may look at.
inline constexpr std::int64_t kMagicBytes = 32;

// Every kind, in the order they are tried at a cluster's start.
[[nodiscard]] std::span<const Signature> Signatures();

// The first kind whose signature head (the first kMagicBytes of a cluster, or
// fewer at the volume's end) starts with; nullptr when none.
[[nodiscard]] const Signature* MatchSignature(std::span<const std::uint8_t> head);

}  // namespace kelvara::engine::carving
