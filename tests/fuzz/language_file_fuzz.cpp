// A language file of outside bytes, looked up as the windows look up texts.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/language_pack.h"

namespace {

// One scratch file per process, rewritten for every input.
const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
           "/kelvara-language-fuzz-" + std::to_string(::getpid()) + ".lng";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
  if (file == nullptr) {
    return 0;
  }
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const kelvara::shell::LanguagePack pack(ScratchFile());
  (void)pack.Lookup("Main", "Caption", "Kelvara  ");
  (void)pack.Lookup("main", "CAPTION", "");
  (void)pack.Lookup("", "", "default");
  (void)pack.Text(kelvara::shell::TextId{});
  return 0;
}
