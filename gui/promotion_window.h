#pragma once
// Form4a and Form4b, the promotion windows: one of them may be shown when the
// user closes the main window with its Close button. Each advertises another
// product of the maker with a download link and offers "Do not show this
// window again", which is stored only through Ok. The second window is
// shaped from its skin.

#include <QCheckBox>
#include <QLabel>

#include "gui/about_window.h"
#include "gui/skinned_window.h"
#include "platform/qt/registry.h"
#include "shell/settings.h"

namespace kelvara::gui {

class PromotionWindow : public SkinnedWindow {
 public:
  enum class Which { First, Second };  // Form4a (Brisquel), Form4b (Lumivex)

  PromotionWindow(Which which, const shell::LanguagePack& language,
                  const platform::Registry& registry, shell::Settings& settings,
                  AddressOpener open);

  // The window the main window's Close button shows, if any: the first when
  // Brisquel is set, else the second when Lumivex is set.
  [[nodiscard]] static std::optional<Which> Wanted(const shell::Settings& settings);

  void InfoLabel3Click();
  void Button1Click();

  QLabel* InfoLabel1 = nullptr;
  QLabel* InfoLabel2 = nullptr;
  QLabel* InfoLabel3 = nullptr;
  QCheckBox* Check1 = nullptr;
  QLabel* CheckLabel = nullptr;
  ImageButton* Button1 = nullptr;  // Ok

 private:
  Which which_;
  const platform::Registry& registry_;
  shell::Settings& settings_;
  AddressOpener open_;
};

}  // namespace kelvara::gui
