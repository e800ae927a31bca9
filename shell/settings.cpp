#include "shell/settings.h"

#include <cstdint>

namespace kelvara::shell {

namespace {

using platform::kProgramKey;
using platform::RegistryRoot;

// Every flag is shown (1) until its window's check box clears it.
constexpr std::int32_t kFlagDefault = 1;

bool& FlagOf(Settings& settings, SettingFlag flag) {
  switch (flag) {
    case SettingFlag::Hint1:
      return settings.Hint1;
    case SettingFlag::Hint2:
      return settings.Hint2;
    case SettingFlag::Brisquel:
      return settings.Brisquel;
    case SettingFlag::Lumivex:
      break;
  }
  return settings.Lumivex;
}

// Reads one value into `target`, or writes `default_value` when it is missing.
template <typename Apply>
void ReadOrCreate(const platform::Registry& registry, std::string_view name,
                  std::int32_t default_value, Apply apply) {
  if (!registry.ValueExists(RegistryRoot::CurrentUser, kProgramKey, name)) {
    registry.WriteInteger(RegistryRoot::CurrentUser, kProgramKey, name, default_value);
    return;
  }
  if (const auto value = registry.ReadInteger(RegistryRoot::CurrentUser, kProgramKey, name)) {
    apply(*value);
  }
}

}  // namespace

std::string_view ValueName(SettingFlag flag) {
  switch (flag) {
    case SettingFlag::Hint1:
      return "Hint1";
    case SettingFlag::Hint2:
      return "Hint2";
    case SettingFlag::Brisquel:
      return "Brisquel";
    case SettingFlag::Lumivex:
      break;
  }
  return "Lumivex";
}

Settings ReadSettings(const platform::Registry& registry) {
  Settings settings;
  ReadOrCreate(registry, kLanguageValue, settings.Language,
               [&](std::int32_t value) { settings.Language = value; });
  for (const SettingFlag flag :
       {SettingFlag::Hint1, SettingFlag::Hint2, SettingFlag::Brisquel, SettingFlag::Lumivex}) {
    ReadOrCreate(registry, ValueName(flag), kFlagDefault,
                 [&](std::int32_t value) { FlagOf(settings, flag) = value != 0; });
  }
  return settings;
}

void ClearSettingFlag(const platform::Registry& registry, Settings& settings, SettingFlag flag) {
  registry.RegWriteBool(RegistryRoot::CurrentUser, kProgramKey, ValueName(flag), false);
  FlagOf(settings, flag) = false;
}

}  // namespace kelvara::shell
