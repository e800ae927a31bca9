/*
 * Moves the program's settings and the results window's layout between the user's store and plain
 * structs. ReadSettings starts from the struct's defaults, lets stored values replace them and
 * writes whatever is missing, so reading can also change the store. The layout functions keep to
 * themselves: reading writes nothing, and a damaged value counts as absent. ClearSettingFlag
 * changes store and struct together, so both agree without another read.
 */
#include "shell/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace kelvara::shell {

namespace {

using platform::kProgramKey;
using platform::RegistryRoot;

// Every flag is shown (1) until its window's check box clears it.
constexpr std::int32_t kFlagDefault = 1;

// Hands an existing value that reads as an integer to `apply`; writes
// `default_value` when the value is missing.
template <typename Apply>
void ReadOrCreate(const platform::Registry& registry, std::string_view name,
                  std::int32_t default_value, Apply apply) {
  // After writing a missing value, `apply` is not called: the member already holds its default, so
  // default_value must equal the member's initial value. An existing value that is no integer is
  // neither applied nor overwritten.
  if (!registry.ValueExists(RegistryRoot::CurrentUser, kProgramKey, name)) {
    registry.WriteInteger(RegistryRoot::CurrentUser, kProgramKey, name, default_value);
    return;
  }
  if (const auto value = registry.ReadInteger(RegistryRoot::CurrentUser, kProgramKey, name)) {
    apply(*value);
  }
}

}  // namespace

Settings ReadSettings(const platform::Registry& registry) {
  Settings settings;
  ReadOrCreate(registry, kLanguageValue, settings.Language,
               [&](std::int32_t value) { settings.Language = value; });
  for (const SettingFlagInfo& flag : kSettingFlags) {
    ReadOrCreate(registry, flag.Name, kFlagDefault,
                 [&](std::int32_t value) { settings.*flag.Member = value != 0; });
  }
  for (const SettingAddressInfo& address : kSettingAddresses) {
    if (!registry.ValueExists(RegistryRoot::CurrentUser, kProgramKey, address.Name)) {
      registry.RegWriteString(RegistryRoot::CurrentUser, kProgramKey, address.Name,
                              address.Default);
      continue;
    }
    std::string text = registry.RegReadString(RegistryRoot::CurrentUser, kProgramKey, address.Name);
    if (!text.empty()) {
      settings.*address.Member = std::move(text);
    }
  }
  return settings;
}

std::string MailtoAddress(std::string_view mail) {
  constexpr std::string_view kScheme = "mailto:";
  // The size test comes first because std::equal reads seven characters from mail without checking
  // its end. Only mail is lowered, so "MAILTO:x" counts as having the scheme and is returned with
  // its capitals.
  const bool has_scheme =
      mail.size() >= kScheme.size() &&
      std::equal(kScheme.begin(), kScheme.end(), mail.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  if (has_scheme) {
    return std::string{mail};
  }
  return std::string{kScheme} + std::string{mail};
}

void ClearSettingFlag(const platform::Registry& registry, Settings& settings, SettingFlag flag) {
  const SettingFlagInfo& info = InfoOf(flag);
  registry.RegWriteBool(RegistryRoot::CurrentUser, kProgramKey, info.Name, false);
  settings.*info.Member = false;
}

ResultsPlacement ReadResultsPlacement(const platform::Registry& registry) {
  // A width or height that no screen has is a damaged value, not a size.
  constexpr std::int32_t kLargestPixels = 100000;
  const auto read = [&](std::string_view name) -> std::optional<std::int32_t> {
    const auto value = registry.ReadInteger(RegistryRoot::CurrentUser, kProgramKey, name);
    // Accepts 1 to 100000. Each value is judged alone, so a bad width still leaves a good height
    // in use.
    if (!value || *value <= 0 || *value > kLargestPixels) {
      return std::nullopt;
    }
    return value;
  };
  ResultsPlacement placement;
  placement.Width = read(kResultsWidthValue);
  placement.Height = read(kResultsHeightValue);
  placement.TreeWidth = read(kResultsTreeValue);
  const std::string columns =
      registry.RegReadString(RegistryRoot::CurrentUser, kProgramKey, kResultsColumnsValue);
  std::size_t start = 0;
  while (start < columns.size()) {
    std::size_t end = columns.find(',', start);
    if (end == std::string::npos) {
      end = columns.size();
    }
    std::int32_t width = 0;
    const std::string_view part(columns.data() + start, end - start);
    // Six digits at most keep the sum below within 999999, so it cannot overflow; signs and blanks
    // are refused too.
    if (part.empty() || part.size() > 6 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // One bad part drops the whole list but keeps the sizes: "200,x,120" gives no column widths
      // rather than just 200.
      return {placement.Width, placement.Height, placement.TreeWidth, {}};
    }
    for (char c : part) {
      width = width * 10 + (c - '0');
    }
    placement.ColumnWidths.push_back(width);
    // Steps over the comma. After the last part start is past the end and the loop stops; a
    // trailing comma, as in "200,", adds no empty part.
    start = end + 1;
  }
  return placement;
}

void WriteResultsPlacement(const platform::Registry& registry, const ResultsPlacement& placement) {
  const auto write = [&](std::string_view name, const std::optional<std::int32_t>& value) {
    // An unset value is skipped, not deleted, so what an earlier run stored stays in force; the
    // same holds for an empty column list.
    if (value) {
      registry.WriteInteger(RegistryRoot::CurrentUser, kProgramKey, name, *value);
    }
  };
  write(kResultsWidthValue, placement.Width);
  write(kResultsHeightValue, placement.Height);
  write(kResultsTreeValue, placement.TreeWidth);
  if (!placement.ColumnWidths.empty()) {
    std::string columns;
    for (std::int32_t width : placement.ColumnWidths) {
      // The comma goes before every width but the first, since a leading comma would make the
      // reader reject the list.
      if (!columns.empty()) {
        columns += ',';
      }
      columns += std::to_string(width);
    }
    registry.RegWriteString(RegistryRoot::CurrentUser, kProgramKey, kResultsColumnsValue, columns);
  }
}

}  // namespace kelvara::shell
