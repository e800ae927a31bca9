#pragma once
// The program's settings in the user's store, key "SOFTWARE\Orvenix\Kelvara":
// five numbers (the language and four window flags) and four addresses (the
// About window's links and the promotion windows' download links). They are
// read once at start-up, where a missing value is written with its default so
// that every value exists afterwards. The hint and promotion windows only ever
// clear their flag; deleting a value brings its window back or its address
// back to the default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/registry.h"

namespace kelvara::shell {

// The addresses a fresh store gets: placeholders on the maker's own domain
// under the reserved ".example" top level, to be set by whoever ships the
// program. The support address is a mail address; MailtoAddress makes the
// "mailto:" address the About window opens from it.
namespace default_address {
inline constexpr std::string_view kHomePage = "https://www.orvenix.example/";
inline constexpr std::string_view kSupportMail = "support@orvenix.example";
inline constexpr std::string_view kBrisquelDownload =
    "https://www.orvenix.example/download/brisquel/";
inline constexpr std::string_view kLumivexDownload =
    "https://www.orvenix.example/download/lumivex/";
}  // namespace default_address

struct Settings {
  int Language = 1;      // 3 sets the results window's button labels to font size 8
  bool Hint1 = true;     // first hint window when a scan starts
  bool Hint2 = true;     // second hint window when a scan ends with results
  bool Brisquel = true;  // first promotion window when the main window closes
  bool Lumivex = true;   // second promotion window at that close
  // The About window's links: shown as text and opened when clicked.
  std::string HomePage{default_address::kHomePage};
  std::string SupportMail{default_address::kSupportMail};
  // The download links of the two promotion windows.
  std::string BrisquelDownload{default_address::kBrisquelDownload};
  std::string LumivexDownload{default_address::kLumivexDownload};
};

enum class SettingFlag { Hint1, Hint2, Brisquel, Lumivex };

// The four flags in the order they are read: value name and member.
struct SettingFlagInfo {
  SettingFlag Flag;
  std::string_view Name;
  bool Settings::*Member;
};
inline constexpr std::array<SettingFlagInfo, 4> kSettingFlags = {{
    {SettingFlag::Hint1, "Hint1", &Settings::Hint1},
    {SettingFlag::Hint2, "Hint2", &Settings::Hint2},
    {SettingFlag::Brisquel, "Brisquel", &Settings::Brisquel},
    {SettingFlag::Lumivex, "Lumivex", &Settings::Lumivex},
}};

[[nodiscard]] constexpr const SettingFlagInfo& InfoOf(SettingFlag flag) {
  return kSettingFlags[static_cast<std::size_t>(flag)];
}
static_assert([] {
  for (std::size_t i = 0; i < kSettingFlags.size(); ++i) {
    if (kSettingFlags[i].Flag != static_cast<SettingFlag>(i)) {
      return false;
    }
  }
  return true;
}());

inline constexpr std::string_view kLanguageValue = "Language";

enum class SettingAddress { HomePage, SupportMail, BrisquelDownload, LumivexDownload };

// The four addresses, stored as texts, in the order they are read: value
// name, member and default.
struct SettingAddressInfo {
  SettingAddress Address;
  std::string_view Name;
  std::string Settings::*Member;
  std::string_view Default;
};
inline const std::array<SettingAddressInfo, 4> kSettingAddresses = {{
    {SettingAddress::HomePage, "HomePage", &Settings::HomePage, default_address::kHomePage},
    {SettingAddress::SupportMail, "SupportMail", &Settings::SupportMail,
     default_address::kSupportMail},
    {SettingAddress::BrisquelDownload, "BrisquelDownload", &Settings::BrisquelDownload,
     default_address::kBrisquelDownload},
    {SettingAddress::LumivexDownload, "LumivexDownload", &Settings::LumivexDownload,
     default_address::kLumivexDownload},
}};

// The "mailto:" address of a mail address; one that already is such an
// address is returned as it is.
[[nodiscard]] std::string MailtoAddress(std::string_view mail);

// Reads the values in the order Language, Hint1, Hint2, Brisquel, Lumivex,
// then the addresses in the order of kSettingAddresses. A number that exists
// is read as an integer (a flag is true when it is not 0); a missing one is
// written as the integer default (1). An address that exists is read as a
// text; a missing one is written as its default text. A value that does not
// read as its kind (and an empty address) keeps its default and is left as it
// is. A store that cannot be read or written leaves the defaults in effect.
[[nodiscard]] Settings ReadSettings(const platform::Registry& registry);

// Writes 0 for the flag at once and clears it in memory, so the window stays
// hidden for the rest of the run and at every later start.
void ClearSettingFlag(const platform::Registry& registry, Settings& settings, SettingFlag flag);

// Where the user left the results window: its size and the widths of the
// folder tree and of the file list's columns, in pixels. Kept apart from the
// values above: nothing is written until the window has been closed once,
// and a value that is missing or does not read leaves the window's own
// default.
struct ResultsPlacement {
  std::optional<std::int32_t> Width;
  std::optional<std::int32_t> Height;
  std::optional<std::int32_t> TreeWidth;
  std::vector<std::int32_t> ColumnWidths;  // empty: the window's own
  bool operator==(const ResultsPlacement&) const = default;
};
inline constexpr std::string_view kResultsWidthValue = "ResultsWidth";
inline constexpr std::string_view kResultsHeightValue = "ResultsHeight";
inline constexpr std::string_view kResultsTreeValue = "ResultsTree";
// The column widths as a text of numbers separated by commas ("200,100,120").
inline constexpr std::string_view kResultsColumnsValue = "ResultsColumns";

[[nodiscard]] ResultsPlacement ReadResultsPlacement(const platform::Registry& registry);
void WriteResultsPlacement(const platform::Registry& registry, const ResultsPlacement& placement);

}  // namespace kelvara::shell
