/*
 * Picks the help file to open and hands its path to an opener. OpenHelp first asks the registry
 * whether the compiled help's type has a usable open command, and ChooseHelp weighs that answer
 * against the files present below the program folder. Nothing is kept between calls, so each one
 * looks at registry and disk again.
 */
#include "shell/help.h"

#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/open_command.h"

namespace kelvara::shell {

namespace {

using platform::RegistryRoot;

// Under a file type: the key whose default value is its open command.
constexpr std::string_view kOpenCommandKey = "\\shell\\open\\command";

bool IsFile(const std::string& path) {
  std::error_code error;
  // The error_code overload makes a failed query return false instead of throwing, so a path that
  // cannot be examined counts as no file.
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

HelpChoice ChooseHelp(std::string_view program_dir, bool compiled_help_viewer) {
  const std::string folder = platform::WithTrailingSeparator(std::string{program_dir});
  std::string compiled = folder + std::string{kHelpFileName};
  std::string pages = folder + std::string{kHelpPagesIndex};
  const bool has_compiled = IsFile(compiled);
  if (has_compiled && compiled_help_viewer) {
    return {HelpForm::CompiledHelp, std::move(compiled)};
  }
  if (IsFile(pages)) {
    return {HelpForm::HtmlPages, std::move(pages)};
  }
  if (has_compiled) {
    return {HelpForm::CompiledHelp, std::move(compiled)};
  }
  return {};
}

bool ExtensionHasViewer(const platform::Registry& registry, std::string_view extension) {
  const std::string type = registry.RegReadString(RegistryRoot::ClassesRoot, extension, "");
  if (type.empty()) {
    return false;
  }
  // The extension's default value named a type; for a type T the command is the default value of
  // T\shell\open\command.
  const std::string command =
      registry.RegReadString(RegistryRoot::ClassesRoot, type + std::string{kOpenCommandKey}, "");
  return !platform::CleanOpenCommand(command).empty();
}

HelpChoice OpenHelp(std::string_view program_dir, const platform::Registry& registry,
                    const HelpOpener& open) {
  HelpChoice choice = ChooseHelp(program_dir, ExtensionHasViewer(registry, kHelpFileExtension));
  if (choice.Form != HelpForm::NotFound) {
    open(choice.Path);
  }
  return choice;
}

}  // namespace kelvara::shell
