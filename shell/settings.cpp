/*
 * Loads the program's settings from the current user's registry key and fills in absent values on
 * the way. ReadSettings starts from a default Settings and lets usable stored values override it.
 * ClearSettingFlag changes one flag in both the registry and the caller's Settings, keeping the
 * two in step.
 */
#include "shell/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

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
  if (!registry.ValueExists(RegistryRoot::CurrentUser, kProgramKey, name)) {
    registry.WriteInteger(RegistryRoot::CurrentUser, kProgramKey, name, default_value);
    return;
  }
  // A value that exists but does not read as an integer is not overwritten here, and apply is not
  // called.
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
    // A missing flag is written as 1 without calling apply, so the member keeps its initial value
    // from Settings.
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
    // An empty stored address does not replace the initial one in settings.
    if (!text.empty()) {
      settings.*address.Member = std::move(text);
    }
  }
  return settings;
}

std::string MailtoAddress(std::string_view mail) {
  constexpr std::string_view kScheme = "mailto:";
  // The size test must come first, since std::equal reads as many characters of mail as kScheme
  // has. "MAILTO:x" passes unchanged, while "x" becomes "mailto:x".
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

}  // namespace kelvara::shell
