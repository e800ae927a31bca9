#pragma once
// Each file of window tests runs its test object; main.cpp runs them all.

namespace kelvara::testing {

int RunKitTests(int argc, char** argv);
int RunDialogTests(int argc, char** argv);
int RunMainWindowTests(int argc, char** argv);
int RunAboutPromotionTests(int argc, char** argv);
int RunScanNoticesTests(int argc, char** argv);
int RunKeyboardTests(int argc, char** argv);
int RunLanguageChoiceTests(int argc, char** argv);
int RunAccessibilityTests(int argc, char** argv);
int RunFitTests(int argc, char** argv);

}  // namespace kelvara::testing
