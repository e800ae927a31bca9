#include "recovery/file_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/catalog/catalog_entry.h"
#include "engine/catalog/find_catalog.h"
#include "engine/ntfs/mft_record_header.h"

namespace kelvara::recovery {
namespace {

constexpr auto kKindExtensions = std::to_array<KindExtension>({
    // Pictures
    {".jpg", FileKind::Pictures},
    {".jpeg", FileKind::Pictures},
    {".jpe", FileKind::Pictures},
    {".png", FileKind::Pictures},
    {".gif", FileKind::Pictures},
    {".bmp", FileKind::Pictures},
    {".tif", FileKind::Pictures},
    {".tiff", FileKind::Pictures},
    {".webp", FileKind::Pictures},
    {".heic", FileKind::Pictures},
    {".heif", FileKind::Pictures},
    {".ico", FileKind::Pictures},
    {".svg", FileKind::Pictures},
    {".psd", FileKind::Pictures},
    {".raw", FileKind::Pictures},
    {".cr2", FileKind::Pictures},
    {".nef", FileKind::Pictures},
    {".arw", FileKind::Pictures},
    {".dng", FileKind::Pictures},
    // Documents
    {".txt", FileKind::Documents},
    {".doc", FileKind::Documents},
    {".docx", FileKind::Documents},
    {".xls", FileKind::Documents},
    {".xlsx", FileKind::Documents},
    {".ppt", FileKind::Documents},
    {".pptx", FileKind::Documents},
    {".pdf", FileKind::Documents},
    {".odt", FileKind::Documents},
    {".ods", FileKind::Documents},
    {".odp", FileKind::Documents},
    {".rtf", FileKind::Documents},
    {".csv", FileKind::Documents},
    {".htm", FileKind::Documents},
    {".html", FileKind::Documents},
    {".xml", FileKind::Documents},
    {".md", FileKind::Documents},
    {".epub", FileKind::Documents},
    {".wpd", FileKind::Documents},
    {".pages", FileKind::Documents},
    // Audio
    {".mp3", FileKind::Audio},
    {".wav", FileKind::Audio},
    {".flac", FileKind::Audio},
    {".aac", FileKind::Audio},
    {".ogg", FileKind::Audio},
    {".oga", FileKind::Audio},
    {".m4a", FileKind::Audio},
    {".wma", FileKind::Audio},
    {".opus", FileKind::Audio},
    {".aif", FileKind::Audio},
    {".aiff", FileKind::Audio},
    {".mid", FileKind::Audio},
    {".midi", FileKind::Audio},
    {".amr", FileKind::Audio},
    // Video
    {".mp4", FileKind::Video},
    {".m4v", FileKind::Video},
    {".mkv", FileKind::Video},
    {".avi", FileKind::Video},
    {".mov", FileKind::Video},
    {".wmv", FileKind::Video},
    {".flv", FileKind::Video},
    {".webm", FileKind::Video},
    {".mpg", FileKind::Video},
    {".mpeg", FileKind::Video},
    {".3gp", FileKind::Video},
    {".mts", FileKind::Video},
    {".m2ts", FileKind::Video},
    {".vob", FileKind::Video},
    // Archives
    {".zip", FileKind::Archives},
    {".rar", FileKind::Archives},
    {".7z", FileKind::Archives},
    {".tar", FileKind::Archives},
    {".gz", FileKind::Archives},
    {".tgz", FileKind::Archives},
    {".bz2", FileKind::Archives},
    {".xz", FileKind::Archives},
    {".zst", FileKind::Archives},
    {".cab", FileKind::Archives},
    {".iso", FileKind::Archives},
    {".lz", FileKind::Archives},
    {".arj", FileKind::Archives},
});

// No extension of the table is longer than this, dot included.
constexpr std::size_t kLongestKindExtension = 6;

static_assert(std::all_of(kKindExtensions.begin(), kKindExtensions.end(),
                          [](const KindExtension& line) {
                            return line.Extension.size() <= kLongestKindExtension;
                          }));

// An extension of at most kLongestKindExtension bytes as one number: its
// bytes in order, its length in the top byte (so that a byte 0 counts).
[[nodiscard]] constexpr std::uint64_t ExtensionKey(std::string_view lower_extension) {
  std::uint64_t key = std::uint64_t{lower_extension.size()} << 56;
  for (std::size_t i = 0; i < lower_extension.size(); ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(lower_extension[i])} << (8 * i);
  }
  return key;
}

struct KeyedKind {
  std::uint64_t Key;
  std::size_t Line;  // in kKindExtensions: of two equal keys the earlier line counts
  FileKind Kind;
};

// The table sorted by key, made by the compiler: a name's kind is found in a
// few comparisons of numbers (every file of a search is given its kind).
constexpr auto kKindsByKey = [] {
  std::array<KeyedKind, kKindExtensions.size()> keyed{};
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    keyed[i] = {ExtensionKey(kKindExtensions[i].Extension), i, kKindExtensions[i].Kind};
  }
  std::sort(keyed.begin(), keyed.end(), [](const KeyedKind& a, const KeyedKind& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Line < b.Line;
  });
  return keyed;
}();

// Bytes of the UTF-8 character whose first byte is lead (1 for a byte that
// starts none, so that a walk over bytes that are not UTF-8 still ends).
[[nodiscard]] std::size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) {
    return 4;
  }
  if (lead >= 0xE0) {
    return lead < 0xF0 ? 3 : 1;
  }
  if (lead >= 0xC0) {
    return 2;
  }
  return 1;
}

[[nodiscard]] std::size_t NextCharacter(std::string_view text, std::size_t at) {
  return std::min(text.size(), at + CharacterLength(static_cast<unsigned char>(text[at])));
}

// "*" and "?" against the whole of name, both folded; "?" takes one UTF-8
// character. The usual walk with one remembered "*": on a mismatch the last
// "*" takes one more character.
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = NextCharacter(name, n);
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      star_name = NextCharacter(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace

std::span<const KindExtension> KindExtensions() {
  return kKindExtensions;
}

FileKind KindOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot > kLongestKindExtension) {
    return FileKind::Other;
  }
  std::array<char, kLongestKindExtension> lower{};
  const std::string_view extension = name.substr(dot);
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  const std::uint64_t wanted = ExtensionKey(std::string_view(lower.data(), extension.size()));
  const auto* found =
      std::lower_bound(kKindsByKey.begin(), kKindsByKey.end(), wanted,
                       [](const KeyedKind& line, std::uint64_t key) { return line.Key < key; });
  return found != kKindsByKey.end() && found->Key == wanted ? found->Kind : FileKind::Other;
}

NamePattern::NamePattern(std::string_view text)
    : folded_(engine::CaselessFold(text)),
      wildcards_(text.find_first_of("*?") != std::string_view::npos) {}

bool NamePattern::MatchesFolded(std::string_view folded_name) const {
  if (folded_.empty()) {
    return true;
  }
  if (!wildcards_) {
    return folded_name.find(folded_) != std::string_view::npos;
  }
  return WildcardMatch(folded_, folded_name);
}

bool NamePattern::Matches(std::string_view name) const {
  return MatchesFolded(engine::CaselessFold(name));
}

StateChoice StateChoiceOf(const engine::FileCondition& condition) {
  if (engine::IsDamaged(condition)) {
    return StateChoice::Damaged;
  }
  return condition.State == engine::FileState::Intact ? StateChoice::Intact : StateChoice::Unknown;
}

bool FileFilter::Active() const {
  return !Search.empty() || Kind || MinSize || MaxSize || CreatedFrom || CreatedTo || State ||
         Deleted != DeletedChoice::Any;
}

std::optional<bool> RecordDeleted(std::span<const std::uint8_t> mft_image, std::int64_t offset) {
  if (offset <= 0 || !engine::InBounds(mft_image, static_cast<std::uint64_t>(offset),
                                       engine::record_header::kHeaderSize)) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> header =
      mft_image.subspan(static_cast<std::size_t>(offset), engine::record_header::kHeaderSize);
  if (!engine::HasScanSignature(header)) {
    return std::nullopt;
  }
  return !engine::RecordInUse(header);
}

std::uint64_t FileTimeOfUnixSeconds(std::int64_t seconds) {
  if (seconds < -engine::kFileTimeSecondsBeforeUnixEpoch) {
    return 0;
  }
  if (seconds >
      std::numeric_limits<std::int64_t>::max() - engine::kFileTimeSecondsBeforeUnixEpoch) {
    return engine::kLargestFileTime;
  }
  const auto since_1601 =
      static_cast<std::uint64_t>(seconds + engine::kFileTimeSecondsBeforeUnixEpoch);
  if (since_1601 > engine::kLargestFileTime / engine::kFileTimeTicksPerSecond) {
    return engine::kLargestFileTime;
  }
  return since_1601 * engine::kFileTimeTicksPerSecond;
}

}  // namespace kelvara::recovery
