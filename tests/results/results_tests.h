#pragma once
// Each file of model tests runs its test object; main.cpp runs them all.

namespace kelvara::testing {

int RunResultsModelsTests(int argc, char** argv);
int RunFolderTreeSpokenTests(int argc, char** argv);

}  // namespace kelvara::testing
