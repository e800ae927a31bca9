// The catalogue's look-ups at scale: many sections and keys, so that the key
// index grows several times, and the last-section shortcut after a section
// of the same name was added again.

#include <gtest/gtest.h>

#include <string>

#include "engine/catalog/find_catalog.h"
#include "engine/catalog/find_ini.h"

namespace kelvara::engine {
namespace {

std::string SectionName(int s) {
  return "C:\\Folder " + std::to_string(s) + "\\";
}
std::string KeyName(int k) {
  return "File " + std::to_string(k) + ".txt";
}

TEST(FindCatalogIndex, EveryKeyOfManySectionsIsFoundAfterTheIndexGrew) {
  FindCatalog catalog;
  constexpr int kSections = 40;
  constexpr int kKeys = 3000;
  for (int k = 0; k < kKeys; ++k) {
    const int s = (k * 7) % kSections;
    if (!catalog.SectionExists(SectionName(s))) {
      EXPECT_EQ(catalog.ReadSection(SectionName(s)).size(), 0u);
    }
    catalog.WriteString(SectionName(s), KeyName(k), "v" + std::to_string(k));
  }
  // The same key in another section is another entry; a rewrite in other
  // letter case replaces in place.
  catalog.WriteString(SectionName(1), KeyName(0), "other");
  catalog.WriteString(SectionName(0), "FILE 0.TXT", "replaced");

  for (int k = 1; k < kKeys; ++k) {
    const int s = (k * 7) % kSections;
    ASSERT_EQ(catalog.ReadString(SectionName(s), KeyName(k), "-"), "v" + std::to_string(k)) << k;
    ASSERT_EQ(catalog.ReadString(SectionName((s + 1) % kSections), KeyName(k), "-"), "-") << k;
  }
  EXPECT_EQ(catalog.ReadString("c:\\folder 0\\", "file 0.txt", "-"), "replaced");
  EXPECT_EQ(catalog.ReadSection(SectionName(0)).front(), "FILE 0.TXT");
  EXPECT_EQ(catalog.ReadString(SectionName(1), KeyName(0), "-"), "other");
  EXPECT_EQ(catalog.ReadSections().size(), static_cast<std::size_t>(kSections));
}

TEST(FindCatalogIndex, RepeatedSectionNameFindsTheLaterSectionAfterALookUp) {
  FindCatalog catalog;
  LoadFindIni(catalog, "[C:\\A\\]\nx=1\n");
  EXPECT_EQ(catalog.ReadString("C:\\A\\", "x", "-"), "1");  // remembered as the last section
  LoadFindIni(catalog, "[c:\\a\\]\ny=2\n");
  EXPECT_EQ(catalog.ReadString("C:\\A\\", "x", "-"), "-");
  EXPECT_EQ(catalog.ReadString("C:\\A\\", "y", "-"), "2");

  catalog.Clear();
  EXPECT_FALSE(catalog.SectionExists("C:\\A\\"));
  catalog.WriteString("C:\\A\\", "z", "3");
  EXPECT_EQ(catalog.ReadString("C:\\A\\", "z", "-"), "3");
}

}  // namespace
}  // namespace kelvara::engine
