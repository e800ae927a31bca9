#pragma once
// The program's five settings in the user's store, key "SOFTWARE\Orvenix\Kelvara".
// They are read once at start-up, where a missing value is written with its
// default so that every value exists afterwards. The hint and promotion windows
// only ever clear their flag; deleting a value brings its window back.

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/qt/registry.h"

namespace kelvara::shell {

struct Settings {
  int Language = 1;      // 3 sets the results window's button labels to font size 8
  bool Hint1 = true;     // first hint window when a scan starts
  bool Hint2 = true;     // second hint window when a scan ends with results
  bool Brisquel = true;  // first promotion window when the main window closes
  bool Lumivex = true;   // second promotion window at that close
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

// Reads the five values in the order Language, Hint1, Hint2, Brisquel,
// Lumivex. A value that exists is read as an integer (a flag is true when it
// is not 0); a missing value is written as the integer default (1). A value
// that does not read as an integer keeps its default and is left as it is. A
// store that cannot be read or written leaves the defaults in effect.
[[nodiscard]] Settings ReadSettings(const platform::Registry& registry);

// Writes 0 for the flag at once and clears it in memory, so the window stays
// hidden for the rest of the run and at every later start.
void ClearSettingFlag(const platform::Registry& registry, Settings& settings, SettingFlag flag);

}  // namespace kelvara::shell
