// find.ini of outside bytes loaded into the catalogue, then read back the
// ways the scan and the results window read it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog/find_catalog.h"
#include "engine/catalog/find_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvara::engine::FindCatalog;
  FindCatalog catalog;
  kelvara::engine::LoadFindIni(catalog,
                               std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : catalog.ReadSections()) {
    (void)catalog.SectionExists(section);
    for (const std::string& key : catalog.ReadSection(section)) {
      (void)catalog.ReadString(section, key, "");
    }
    (void)catalog.ReadEntries(section);
    catalog.WriteString(section, "Document.txt", "4096");
  }
  // What is written reads back as the same text.
  const std::string text = kelvara::engine::FindIniText(catalog);
  FindCatalog again;
  kelvara::engine::LoadFindIni(again, text);
  if (kelvara::engine::FindIniText(again) != text) {
    __builtin_trap();
  }
  return 0;
}
