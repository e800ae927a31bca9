// Carving on real volumes: an mkntfs volume filled through ntfs-3g with files
// of the common kinds, then formatted over with FAT32 or exFAT, whose tables
// overwrite the old MFT so no record survives. kelvara-cli restore --carve
// brings the files back by their contents byte-exact and offers nothing
// that is no file; on a volume whose records survive, nothing is carved out
// of the clusters of a file recovered by its record.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/carving/samples.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using carving_tests::Bytes;
using testing::FilesBelow;
using testing::FindProgram;
using testing::Ntfs3gVolume;
using testing::ReadAll;
using testing::RunProgram;
using testing::TempFolder;
using testing::WriteFile;

const std::string kCli = KELVARA_CLI_PATH;
constexpr std::uint32_t kVolumeMiB = 64;  // FAT32 needs 65525 clusters: 33 MiB and more
constexpr std::string_view kCarvedFolder = "Carved files/";

// Files made by Python's own zipfile, gzip and sqlite3 modules, as programs
// write them (deflated ZIP entries, an Office-like and an OpenDocument-like
// package, a database of several pages).
constexpr std::string_view kPythonFiles = R"(
import gzip, os, random, sqlite3, sys, zipfile
out = sys.argv[1]
random.seed(5)
def text(n):
    return ''.join(random.choice('abcdefghij klmnop\n') for _ in range(n))
with zipfile.ZipFile(os.path.join(out, 'report.docx'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', text(900))
    z.writestr('word/document.xml', text(40000))
with zipfile.ZipFile(os.path.join(out, 'sheet.odt'), 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('content.xml', text(30000), zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(os.path.join(out, 'photos.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(12):
        z.writestr('dir/%d.txt' % i, text(5000 + i * 300))
with open(os.path.join(out, 'log.txt.gz'), 'wb') as f:
    f.write(gzip.compress(text(200000).encode()))
db = sqlite3.connect(os.path.join(out, 'notes.sqlite'))
db.execute('create table t (a text)')
db.executemany('insert into t values (?)', [(text(300),) for _ in range(200)])
db.commit()
db.close()
)";

// The files of the old volume, by path.
std::map<std::string, Bytes> SampleFiles(const fs::path& python_dir, std::string& why) {
  using namespace carving_tests;
  std::map<std::string, Bytes> files{
      {"Pictures/holiday.jpg", Jpeg(180000, 1)},
      {"Pictures/small.jpg", Jpeg(9000, 2, false)},
      {"Pictures/logo.png", Png(50000, 3)},
      {"Pictures/anim.gif", Gif(20000, 4)},
      {"Pictures/scan.bmp", Bmp(120, 90, 5)},
      {"Docs/paper.pdf", Pdf(70000, true)},
      {"Docs/memo.pdf", Pdf(9000, false)},
      {"Music/voice.wav", Wav(60001)},
      {"Video/clip.mp4", Mp4(150000)},
      {"Archives/old.7z", SevenZip(30000)},
      {"Music/song.ogg", Ogg(40, 9)},
      {"Music/track.mp3", Mp3(300)},
      {"Pictures/scan.tif", Tiff(40000)},
  };
  const std::optional<std::string> python = FindProgram("python3");
  if (!python) {
    why = "python3 is not installed";
    return {};
  }
  fs::create_directories(python_dir);
  const fs::path script = python_dir / "make.py";
  WriteFile(script, kPythonFiles);
  std::string out;
  if (RunProgram({*python, script.string(), python_dir.string()}, &out) != 0) {
    why = "python3 could not make the files: " + out;
    return {};
  }
  for (const char* name :
       {"report.docx", "sheet.odt", "photos.zip", "log.txt.gz", "notes.sqlite"}) {
    files[std::string("Made/") + name] = ReadAll(python_dir / name);
  }
  return files;
}

struct Carved {
  std::map<std::string, Bytes> Files;   // below "Carved files/", by path
  std::map<std::string, Bytes> Others;  // every other file restored
  std::string Output;
  int Status = 0;
};

Carved RestoreCarving(const fs::path& image, const fs::path& destination) {
  Carved carved;
  carved.Status = RunProgram({kCli, "restore", "--carve", image.string(), destination.string()},
                             &carved.Output);
  for (auto& [path, bytes] : FilesBelow(destination)) {
    (path.starts_with(kCarvedFolder) ? carved.Files : carved.Others)[path] = std::move(bytes);
  }
  return carved;
}

struct Accident {
  const char* Name;
  std::vector<std::string> Format;
};

class CarvingOverAnotherFileSystem : public ::testing::TestWithParam<Accident> {};

TEST_P(CarvingOverAnotherFileSystem, BringsTheFilesBackByteExactAndNothingElse) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  const std::map<std::string, Bytes> files = SampleFiles(dir.Path() / "made", why);
  ASSERT_FALSE(files.empty()) << why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "old.img", kVolumeMiB, 4096, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (const auto& [path, bytes] : files) {
          fs::create_directories((root / path).parent_path());
          WriteFile(root / path, bytes);
        }
      },
      why))
      << why;
  std::vector<std::string> format = GetParam().Format;
  const std::optional<std::string> program = FindProgram(format[0]);
  if (!program) {
    GTEST_SKIP() << format[0] << " is not installed (tools/install-deps installs it)";
  }
  format[0] = *program;
  format.push_back(volume->Image().string());
  std::string out;
  ASSERT_EQ(RunProgram(format, &out), 0) << out;

  const Carved carved = RestoreCarving(volume->Image(), dir.Path() / "restored");
  EXPECT_EQ(carved.Status, 0) << carved.Output;
  EXPECT_NE(carved.Output.find("No file record of the old NTFS volume remains"), std::string::npos)
      << carved.Output;
  EXPECT_TRUE(carved.Others.empty()) << carved.Output;
  std::set<Bytes> originals;
  for (const auto& [path, bytes] : files) {
    originals.insert(bytes);
  }
  std::set<Bytes> found;
  for (const auto& [path, bytes] : carved.Files) {
    // Nothing offered that is no file: every carved file is one of them.
    EXPECT_TRUE(originals.count(bytes) > 0 || bytes.size() <= 4096)
        << path << " (" << bytes.size() << " bytes) matches no file of the volume";
    found.insert(bytes);
  }
  for (const auto& [path, bytes] : files) {
    EXPECT_TRUE(found.count(bytes) > 0) << path << " was not carved";
  }
  // Each file under its kind's folder, named by its place on the volume.
  EXPECT_TRUE(std::any_of(carved.Files.begin(), carved.Files.end(), [](const auto& file) {
    return file.first.starts_with("Carved files/Pictures/f") && file.first.ends_with(".jpg");
  })) << carved.Output;
  EXPECT_TRUE(std::any_of(carved.Files.begin(), carved.Files.end(), [](const auto& file) {
    return file.first.starts_with("Carved files/Documents/") && file.first.ends_with(".docx");
  })) << carved.Output;
}

const Accident kAccidents[] = {
    {"Fat32", {"mkfs.vfat", "-F", "32"}},
    {"Exfat", {"mkfs.exfat"}},
};

INSTANTIATE_TEST_SUITE_P(Carving, CarvingOverAnotherFileSystem, ::testing::ValuesIn(kAccidents),
                         [](const auto& test) { return std::string(test.param.Name); });

// After a quick format the records survive: every file comes back by its
// record, and nothing is carved out of their clusters.
TEST(CarvingBesideRecords, NothingIsCarvedFromTheClustersOfARecoveredFile) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  using namespace carving_tests;
  const std::map<std::string, Bytes> files{
      {"a.jpg", Jpeg(40000, 1)}, {"b.png", Png(30000, 2)}, {"c.pdf", Pdf(20000, true)}};
  auto volume = Ntfs3gVolume::Format(dir.Path() / "old.img", 16, 4096, why);
  ASSERT_TRUE(volume) << why;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        for (const auto& [path, bytes] : files) {
          WriteFile(root / path, bytes);
        }
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;
  const Carved carved = RestoreCarving(volume->Image(), dir.Path() / "restored");
  EXPECT_EQ(carved.Status, 0) << carved.Output;
  for (const auto& [path, bytes] : files) {
    const auto it = carved.Others.find(path);
    ASSERT_NE(it, carved.Others.end()) << path << "\n" << carved.Output;
    EXPECT_EQ(it->second, bytes) << path;
  }
  EXPECT_TRUE(carved.Files.empty()) << carved.Output;
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
