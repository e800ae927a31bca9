#pragma once
// Form2a, the About window: the program's version, a link to the maker's home
// page and one to its support mailbox, and Close. Created by the main
// window's About button, shown modally and released.

#include <QLabel>
#include <functional>
#include <string_view>

#include "gui/skinned_window.h"
#include "shell/settings.h"

namespace kelvara::gui {

// Hands an address to the desktop ("https://...", "mailto:...").
using AddressOpener = std::function<void(std::string_view address)>;

class AboutWindow : public SkinnedWindow {
 public:
  // The addresses come from settings; open opens a clicked link. The window
  // opens centred on centre_on, which owns it.
  AboutWindow(const shell::LanguagePack& language, const shell::Settings& settings,
              AddressOpener open, QWidget* centre_on);

  void HomePageLabel2Click();
  void SupportLabel2Click();

  QLabel* VersionLabel = nullptr;
  QLabel* HomePageLabel1 = nullptr;
  QLabel* HomePageLabel2 = nullptr;
  QLabel* SupportLabel1 = nullptr;
  QLabel* SupportLabel2 = nullptr;
  ImageButton* Button1 = nullptr;  // Close

 private:
  void CreateForm();

  const shell::Settings& settings_;
  AddressOpener open_;
};

}  // namespace kelvara::gui
