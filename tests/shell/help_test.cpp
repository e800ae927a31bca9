/*
 * Checks how the help is found and opened: whether the desktop has a viewer for a file type, which
 * form of help is chosen from the files present, and that the chosen file reaches the opener. The
 * openers here only record their targets.
 */
#include "shell/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::shell {
namespace {

using testing::TempFolder;

TEST(HelpViewer, TheCompiledHelpTypeHasTheDesktopsViewer) {
  // The test desktop makes its viewer the default for ".chm" files.
  const platform::Registry registry;
  EXPECT_TRUE(ExtensionHasViewer(registry, kHelpFileExtension));
  EXPECT_FALSE(ExtensionHasViewer(registry, ".kelvara-no-such-type"));
  EXPECT_FALSE(ExtensionHasViewer(registry, ""));
}

TEST(HelpChoice, CompiledHelpWhenViewableElseHtmlPagesElseNotFound) {
  struct Case {
    bool compiled;
    bool pages;
    bool viewer;
    HelpForm form;
  };
  // All eight combinations of the three flags. The compiled file wins if it can be viewed or if
  // there are no pages; the pages win if the compiled file is absent or has no viewer. The viewer
  // flag alone finds nothing.
  const Case cases[] = {
      {true, true, true, HelpForm::CompiledHelp},   {true, true, false, HelpForm::HtmlPages},
      {false, true, true, HelpForm::HtmlPages},     {false, true, false, HelpForm::HtmlPages},
      {true, false, false, HelpForm::CompiledHelp},  // left to the desktop
      {true, false, true, HelpForm::CompiledHelp},  {false, false, true, HelpForm::NotFound},
      {false, false, false, HelpForm::NotFound},
  };
  for (const Case& c : cases) {
    TempFolder program;
    if (c.compiled) {
      program.WriteFile("Kelvara.chm", "ITSF");
    }
    if (c.pages) {
      program.WriteFile("help/index.html", "<html></html>");
    }
    const HelpChoice choice = ChooseHelp(program.Path().string(), c.viewer);
    // Names the failing row by its flags: 110 means both files present and no viewer.
    SCOPED_TRACE(::testing::Message() << c.compiled << c.pages << c.viewer);
    EXPECT_EQ(choice.Form, c.form);
    switch (c.form) {
      case HelpForm::CompiledHelp:
        EXPECT_EQ(choice.Path, program / "Kelvara.chm");
        break;
      case HelpForm::HtmlPages:
        EXPECT_EQ(choice.Path, program / "help/index.html");
        break;
      case HelpForm::NotFound:
        EXPECT_EQ(choice.Path, "");
        break;
    }
  }
}

TEST(HelpChoice, AFolderNamedLikeTheHelpFileIsNoHelp) {
  TempFolder program;
  // Writing a file inside makes Kelvara.chm and index.html folders, so a check for mere existence
  // would wrongly accept them.
  program.WriteFile("Kelvara.chm/inside", "");
  program.WriteFile("help/index.html/inside", "");
  EXPECT_EQ(ChooseHelp(program.Path().string(), true).Form, HelpForm::NotFound);
}

TEST(OpenHelp, OpensTheChosenFileOnceAndNothingWhenMissing) {
  const platform::Registry registry;
  TempFolder program;
  std::vector<std::string> opened;
  const HelpOpener record = [&](std::string_view target) { opened.emplace_back(target); };

  EXPECT_EQ(OpenHelp(program.Path().string(), registry, record).Form, HelpForm::NotFound);
  EXPECT_TRUE(opened.empty());

  program.WriteFile("help/index.html", "<html></html>");
  EXPECT_EQ(OpenHelp(program.Path().string(), registry, record).Form, HelpForm::HtmlPages);
  // The pages are still there, so this call shows the compiled help taking precedence through the
  // registry's own viewer lookup.
  program.WriteFile("Kelvara.chm", "ITSF");
  EXPECT_EQ(OpenHelp(program.Path().string(), registry, record).Form, HelpForm::CompiledHelp);
  EXPECT_EQ(opened,
            (std::vector<std::string>{program / "help/index.html", program / "Kelvara.chm"}));
}

TEST(OpenHelp, TheMissingHelpTextIsTheErrorsEntry) {
  EXPECT_EQ(EntryOf(kHelpNotFoundText).Section, "Errors");
  EXPECT_EQ(EntryOf(kHelpNotFoundText).Default, "Help file not found!");
}

}  // namespace
}  // namespace kelvara::shell
