#pragma once
// The program's help: "Kelvara.chm" beside the program, and the same pages as
// HTML in the folder "help" beside it. The compiled file opens in the
// desktop's viewer for its type; where the machine has no such viewer the HTML
// pages open in the browser instead. With neither, the caller shows
// kHelpNotFoundText ("Help file not found!") in the Information box.
//
// The Help button and F1 call it as
//   if (OpenHelp(paths.ProgramDir, registry).Form == HelpForm::NotFound) {
//     show language.Text(kHelpNotFoundText) in the Information box;
//   }

#include <functional>
#include <string>
#include <string_view>

#include "platform/qt/desktop_open.h"
#include "platform/qt/registry.h"
#include "shell/texts.h"

namespace kelvara::shell {

inline constexpr std::string_view kHelpFileName = "Kelvara.chm";
// The type whose viewer opens the help file.
inline constexpr std::string_view kHelpFileExtension = ".chm";
// The first page of the HTML help, below the program's folder.
inline constexpr std::string_view kHelpPagesIndex = "help/index.html";
inline constexpr TextId kHelpNotFoundText = TextId::ErrorsMessage3;

enum class HelpForm {
  CompiledHelp,  // Kelvara.chm
  HtmlPages,     // help/index.html, in the browser
  NotFound,
};

struct HelpChoice {
  HelpForm Form = HelpForm::NotFound;
  std::string Path;  // the file to open; empty when nothing was found
};

// What Help opens from program_dir: the compiled help when it exists and a
// viewer for it is at hand; otherwise the HTML pages when they exist; otherwise
// the compiled help all the same when it exists (opening it is left to the
// desktop); otherwise nothing.
[[nodiscard]] HelpChoice ChooseHelp(std::string_view program_dir, bool compiled_help_viewer);

// Whether the desktop has a default application for files of the extension
// (".chm") whose program is present on the machine.
[[nodiscard]] bool ExtensionHasViewer(const platform::Registry& registry,
                                      std::string_view extension);

// Opens the file that ChooseHelp picks with `open` and returns the choice; a
// NotFound choice opens nothing.
using HelpOpener = std::function<void(std::string_view target)>;
HelpChoice OpenHelp(std::string_view program_dir, const platform::Registry& registry,
                    const HelpOpener& open = platform::ShellOpen);

}  // namespace kelvara::shell
