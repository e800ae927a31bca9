/*
 * Builds the shared state, then the windows; the main window comes first because its constructor
 * fills that state and both boxes take it as their parent.
 */
#include "gui/program.h"

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/results_window.h"

namespace kelvara::gui {
namespace {

platform::Registry RegistryOf(const ProgramSeams& seams) {
  return seams.SettingsFile ? platform::Registry(*seams.SettingsFile) : platform::Registry();
}

}  // namespace

ProgramState::ProgramState(const ProgramSeams& seams) : Seams(seams), Registry(RegistryOf(seams)) {}

Program::Program(const ProgramSeams& seams) : State(seams) {
  form1a_ = std::make_unique<MainWindow>(*this);
  form1b_ = std::make_unique<ResultsWindow>(*this);
  form3a_ = std::make_unique<InformationBox>(State.Language, form1a_.get());
  form3b_ = std::make_unique<ConfirmationBox>(State.Language, form1a_.get());
}

// Defined here, where the window types are complete, as unique_ptr needs to delete them.
Program::~Program() = default;

}  // namespace kelvara::gui
