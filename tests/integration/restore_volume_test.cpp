// kelvara-cli end to end: the demo volume, and a real NTFS volume filled
// through ntfs-3g and formatted again by accident, restored file for file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/temp_folder.h"

#ifdef KELVARA_CLI_PATH

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::Ntfs3gVolume;
using testing::RunProgram;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;
using testing::Random;
using testing::ReadAll;
// Relative path (with "/") -> contents.
using FileMap = std::map<std::string, Bytes>;

const std::string kCli = KELVARA_CLI_PATH;

FileMap FilesBelow(const fs::path& root) {
  FileMap files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path());
    }
  }
  return files;
}

TEST(DemoVolume, ScansAndRestoresToTheKnownFiles) {
  TempFolder dir;
  const std::string image = (dir.Path() / "demo.img").string();
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "demo", image}, &out), 0) << out;
  EXPECT_EQ(RunProgram({kCli, "demo", image}, &out), 73) << out;  // never replaced

  ASSERT_EQ(RunProgram({kCli, "scan", image, "--format", "csv"}, &out), 0) << out;
  EXPECT_NE(out.find("C:\\Documents\\Letters\\,To Anna.txt,"), std::string::npos) << out;

  ASSERT_EQ(RunProgram({kCli, "restore", image, (dir.Path() / "all").string()}, &out), 0) << out;
  EXPECT_NE(out.find("Files restored: 8"), std::string::npos) << out;
  FileMap expected;
  for (const demo::DemoFile& file : demo::DemoFiles()) {
    expected[file.Path] = file.Contents;
  }
  EXPECT_EQ(FilesBelow(dir.Path() / "all"), expected);

  ASSERT_EQ(RunProgram({kCli, "restore", image, (dir.Path() / "letters").string(), "--folder",
                        "Documents/Letters", "--file", "To Anna.txt"},
                       &out),
            0)
      << out;
  EXPECT_EQ(FilesBelow(dir.Path() / "letters"),
            (FileMap{{"To Anna.txt", expected.at("Documents/Letters/To Anna.txt")}}));
}

TEST(RealVolume, EverySurvivingFileComesBackIdenticalAtItsPath) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 32, 4096, why);
  ASSERT_TRUE(volume) << why;

  FileMap written;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        auto put = [&](const std::string& relative, const Bytes& bytes) {
          testing::WriteFile(root / relative, bytes);
          written[relative] = bytes;
        };
        put("top.txt", Bytes(100, 'x'));
        put("Docs/small.txt", Bytes(650, 's'));  // stays inside its record
        put("Docs/empty.txt", {});
        put("Docs/Archive/2019/Q1/deep.bin", Random(70000, 1));
        put("Docs/Résumé é.txt", Random(5000, 2));
        put("Отчёты/Квартал №1.txt", Random(3000, 3));
        put("Media/big.bin", Random(3 * 1024 * 1024 + 17, 4));

        // Two files written in turns, 4 KiB at a time: their clusters
        // interleave, so each lies in many runs.
        fs::create_directories(root / "Frag");
        const Bytes a = Random(200 * 1024 + 5, 5);
        const Bytes b = Random(150 * 1024, 6);
        {
          std::ofstream fa(root / "Frag/a.bin", std::ios::binary);
          std::ofstream fb(root / "Frag/b.bin", std::ios::binary);
          constexpr std::size_t kStep = 4096;
          for (std::size_t at = 0; at < std::max(a.size(), b.size()); at += kStep) {
            if (at < a.size()) {
              fa.write(reinterpret_cast<const char*>(a.data() + at),
                       static_cast<std::streamsize>(std::min(kStep, a.size() - at)));
              fa.flush();
            }
            if (at < b.size()) {
              fb.write(reinterpret_cast<const char*>(b.data() + at),
                       static_cast<std::streamsize>(std::min(kStep, b.size() - at)));
              fb.flush();
            }
          }
        }
        written["Frag/a.bin"] = a;
        written["Frag/b.bin"] = b;
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(RunProgram({kCli, "restore", volume->Image().string(), destination.string()}, &out), 0)
      << out;

  const FileMap restored = FilesBelow(destination);
  std::size_t found = 0;
  for (const auto& [path, bytes] : written) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      ADD_FAILURE() << path << " was not restored\n" << out;
      continue;
    }
    ++found;
    EXPECT_TRUE(it->second == bytes)
        << path << ": " << it->second.size() << " bytes restored, " << bytes.size() << " written";
  }
  EXPECT_EQ(found, written.size());
}

// The image position of the record of the file whose long name is name
// (UTF-16 in its $FILE_NAME), or nothing.
std::optional<std::size_t> RecordOfName(const Bytes& image, const std::string& name) {
  Bytes units;
  for (const char c : name) {
    units.push_back(static_cast<std::uint8_t>(c));
    units.push_back(0);
  }
  constexpr std::size_t kRecord = 1024;
  auto at = image.begin();
  while ((at = std::search(at, image.end(), units.begin(), units.end())) != image.end()) {
    const auto offset = static_cast<std::size_t>(at - image.begin());
    const std::size_t record = offset / kRecord * kRecord;
    if (std::equal(image.begin() + static_cast<std::ptrdiff_t>(record),
                   image.begin() + static_cast<std::ptrdiff_t>(record + 4), "FILE")) {
      return record;
    }
    ++at;
  }
  return std::nullopt;
}

// The offset inside its record of the unnamed $DATA attribute of the record at p.
std::optional<std::size_t> DataAttributeOf(const Bytes& image, std::size_t p) {
  const auto u16 = [&image](std::size_t at) {
    return static_cast<std::size_t>(image[at] | (image[at + 1] << 8));
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  for (std::size_t a = u16(p + 20); a + 16 <= 1024;) {
    const std::size_t type = u32(p + a);
    const std::size_t length = u32(p + a + 4);
    if (type == 0xFFFFFFFF || length == 0) {
      break;
    }
    if (type == 0x80 && image[p + a + 9] == 0) {
      return a;
    }
    a += length;
  }
  return std::nullopt;
}

TEST(RealVolume, OneFlippedByteInADataHeaderListsNoSizeBeyondTheVolume) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  constexpr std::uint32_t kMiB = 16;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", kMiB, 4096, why);
  ASSERT_TRUE(volume) << why;
  // Text inside its record: with the resident flag flipped its letters
  // read as the sizes of a non-resident attribute.
  std::string text;
  while (text.size() < 400) {
    text += "Written by accident, then read as the sizes of a file. ";
  }
  FileMap written;
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        auto put = [&](const std::string& relative, const Bytes& bytes) {
          testing::WriteFile(root / relative, bytes);
          written[relative] = bytes;
        };
        put("a.bin", Random(70000, 11));
        put("victim.txt", Bytes(text.begin(), text.end()));
        put("z.bin", Random(300000, 12));
        put("Docs/small.txt", Bytes(300, 's'));
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  Bytes image = ReadAll(volume->Image());
  const std::optional<std::size_t> record = RecordOfName(image, "victim.txt");
  ASSERT_TRUE(record);
  const std::optional<std::size_t> data = DataAttributeOf(image, *record);
  ASSERT_TRUE(data);
  ASSERT_EQ(image[*record + *data + 8], 0) << "the text is resident";
  image[*record + *data + 8] = 1;
  {
    std::ofstream(volume->Image(), std::ios::binary | std::ios::in)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  const std::int64_t volume_bytes = std::int64_t{kMiB} << 20;

  std::string out;
  ASSERT_EQ(RunProgram({kCli, "scan", volume->Image().string(), "--format", "csv"}, &out), 0)
      << out;
  const std::size_t line = out.find(",victim.txt,");
  ASSERT_NE(line, std::string::npos) << out;
  const std::size_t size_at = line + std::string(",victim.txt,").size();
  EXPECT_LE(std::stoll(out.substr(size_at, out.find(',', size_at) - size_at)), volume_bytes) << out;

  const fs::path destination = dir.Path() / "restored";
  (void)RunProgram({kCli, "restore", volume->Image().string(), destination.string()}, &out);
  const FileMap restored = FilesBelow(destination);
  for (const auto& [path, bytes] : written) {
    if (path == "victim.txt") {
      continue;
    }
    const auto it = restored.find(path);
    ASSERT_NE(it, restored.end()) << path << " was not restored\n" << out;
    EXPECT_TRUE(it->second == bytes) << path;
  }
  ASSERT_TRUE(fs::exists(destination / "victim.txt")) << out;
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(destination / "victim.txt")), volume_bytes);
  EXPECT_NE(out.find("victim.txt"), std::string::npos) << "named as damaged\n" << out;
}

// One volume holding every kind of file whose bytes the old restore lost:
// attribute lists, sparse files, compressed files, named streams, awkward
// names, hard links and a deep path of long folder names.
TEST(RealVolume, EveryByteOfListedSparseCompressedStreamedAndLinkedFilesComesBack) {
  KELVARA_REQUIRE_NTFS_TOOLS(true);
  TempFolder dir;
  std::string why;
  auto volume = Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 40, 4096, why);
  ASSERT_TRUE(volume) << why;

  FileMap expected;  // restored path -> contents
  std::string deep_path;
  const Bytes upper_twin = Random(3300, 21);
  const Bytes lower_twin = Random(3400, 22);
  ASSERT_TRUE(volume->Fill(
      [&](const fs::path& root) {
        auto put = [&](const fs::path& path, const Bytes& bytes) {
          fs::create_directories(path.parent_path());
          std::ofstream(path, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        };
        // Sparse: holes at the start, in the middle and at the end.
        {
          Bytes sparse(1 << 20, 0);
          const Bytes a = Random(70000, 13);
          const Bytes b = Random(90000, 14);
          std::copy(a.begin(), a.end(), sparse.begin() + 200000);
          std::copy(b.begin(), b.end(), sparse.begin() + 600000);
          fs::create_directories(root / "Sparse");
          const int fd = ::open((root / "Sparse/holes.bin").c_str(), O_CREAT | O_WRONLY, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, a.data(), a.size(), 200000), static_cast<ssize_t>(a.size()));
          ASSERT_EQ(::pwrite(fd, b.data(), b.size(), 600000), static_cast<ssize_t>(b.size()));
          ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(sparse.size())), 0);
          ::close(fd);
          expected["Sparse/holes.bin"] = sparse;
        }
        // Compressed: files made in a folder that carries the compression
        // attribute (FILE_ATTRIBUTE_COMPRESSED, big-endian).
        {
          fs::create_directories(root / "Zip");
          const std::uint8_t compressed[4] = {0x00, 0x00, 0x08, 0x00};
          ASSERT_EQ(::setxattr((root / "Zip").c_str(), "system.ntfs_attrib_be", compressed,
                               sizeof compressed, 0),
                    0)
              << std::strerror(errno);
          std::string text;
          for (int i = 0; text.size() < 300000; ++i) {
            text +=
                "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
          }
          const Bytes text_bytes(text.begin(), text.end());
          const std::map<std::string, Bytes> files = {
              {"text.txt", text_bytes},
              {"random.bin", Random(100000, 15)},
              {"zeros.bin", Bytes(200000, 0)},
              {"one unit.txt", Bytes(text_bytes.begin(), text_bytes.begin() + 65536)},
              {"one unit and a byte.txt", Bytes(text_bytes.begin(), text_bytes.begin() + 65537)},
          };
          for (const auto& [name, bytes] : files) {
            put(root / "Zip" / name, bytes);
            expected["Zip/" + name] = bytes;
          }
        }
        // A named stream: the file is its unnamed data; the stream goes
        // beside it.
        {
          const Bytes main = Random(9000, 16);
          const Bytes stream = Random(5000, 17);
          put(root / "Streams/doc.txt", main);
          put(root / "Streams/doc.txt:extra", stream);
          expected["Streams/doc.txt"] = main;
          expected["Streams/doc.txt:extra"] = stream;
        }
        // Names.
        {
          const Bytes emoji = Random(3000, 18);
          put(root / "Names/smile \xF0\x9F\x98\x80.txt", emoji);
          expected["Names/smile \xF0\x9F\x98\x80.txt"] = emoji;
          const Bytes equals = Random(3100, 19);
          put(root / "Names/x=y=z.txt", equals);
          expected["Names/x=y=z.txt"] = equals;
          const Bytes backslash = Random(3200, 20);
          put(root / "Names/back\\slash.txt", backslash);
          expected["Names/back\\slash.txt"] = backslash;
          // Case twins: two files, each restored under its own name.
          put(root / "Names/Twin.txt", upper_twin);
          put(root / "Names/twin.txt", lower_twin);
        }
        // A hard link: the file under both its names.
        {
          const Bytes linked = Random(6000, 23);
          put(root / "Links/a.txt", linked);
          fs::create_directories(root / "Links/Other");
          fs::create_hard_link(root / "Links/a.txt", root / "Links/Other/b.txt");
          expected["Links/a.txt"] = linked;
          expected["Links/Other/b.txt"] = linked;
        }
        // 30 nested folders whose long names add up to 2 343 characters.
        {
          fs::path deep = root / "Deep";
          deep_path = "Deep";
          std::size_t deep_length = 0;
          for (int i = 0; i < 30; ++i) {
            std::string name = "Folder number " + std::to_string(i) +
                               " with a rather long name to fill the path of the deep folders";
            name.resize(i < 3 ? 79 : 78, '.');
            deep_length += name.size();
            deep /= name;
            deep_path += "/" + name;
          }
          ASSERT_EQ(deep_length, 2343u);
          const Bytes bytes = Random(700, 24);
          put(deep / "bottom.txt", bytes);
          expected[deep_path + "/bottom.txt"] = bytes;
        }
        // Written last, when the only free clusters left are single ones
        // between one-cluster files: every cluster is a run of its own, far
        // more than one record holds, so $DATA moves into extension records
        // behind an attribute list. The fillers are deleted afterwards.
        {
          constexpr std::uint64_t kCluster = 4096;
          constexpr std::uint64_t kGaps = 1400;
          const fs::path fill = root / "Fill";
          fs::create_directories(fill);
          // The MFT grown first in one piece, while the volume still has
          // room: grown between the one-cluster files it would lie in
          // fragments of 4 clusters, which sampling every tenth cluster
          // misses.
          constexpr int kRecords = 4000;
          for (int i = 0; i < kRecords; ++i) {
            std::ofstream(fill / ("e" + std::to_string(i)));
          }
          for (int i = 0; i < kRecords; ++i) {
            fs::remove(fill / ("e" + std::to_string(i)));
          }
          struct statvfs space {};
          ASSERT_EQ(::statvfs(root.c_str(), &space), 0);
          const std::uint64_t free_bytes = std::uint64_t{space.f_bavail} * space.f_frsize;
          ASSERT_GT(free_bytes, 2 * kGaps * kCluster + (4u << 20));
          // Most of the free space in one file, 2 MiB of it left to the
          // one-cluster files as well.
          put(fill / "most", Bytes(free_bytes - 2 * kGaps * kCluster - (2u << 20), 0));
          const Bytes one(kCluster, 'x');
          int count = 0;
          for (;; ++count) {
            std::ofstream file(fill / std::to_string(count), std::ios::binary);
            if (!file.write(reinterpret_cast<const char*>(one.data()),
                            static_cast<std::streamsize>(one.size()))
                     .flush()) {
              break;
            }
          }
          for (int i = 0; i < count; i += 2) {
            fs::remove(fill / std::to_string(i));
          }
          ASSERT_EQ(::statvfs(root.c_str(), &space), 0);
          ASSERT_GT(space.f_bavail, 1000u) << count << " one-cluster files";
          // A quarter of the gaps left for the extension records and the
          // MFT clusters they need.
          const Bytes big = Random(space.f_bavail * 3 / 4 * kCluster - 100, 11);
          put(root / "Frag/listed.bin", big);
          ASSERT_EQ(fs::file_size(root / "Frag/listed.bin"), big.size());
          expected["Frag/listed.bin"] = big;
          fs::remove_all(fill);
        }
      },
      why))
      << why;
  ASSERT_TRUE(volume->Reformat(why)) << why;

  const fs::path destination = dir.Path() / "restored";
  std::string out;
  ASSERT_EQ(
      RunProgram({kCli, "restore", volume->Image().string(), destination.string(), "--streams"},
                 &out),
      0)
      << out;
  const FileMap restored = FilesBelow(destination);
  for (const auto& [path, bytes] : expected) {
    const auto it = restored.find(path);
    if (it == restored.end()) {
      ADD_FAILURE() << path << " was not restored\n" << out;
      continue;
    }
    EXPECT_TRUE(it->second == bytes)
        << path << ": " << it->second.size() << " bytes restored, " << bytes.size() << " written";
  }
  // The case twins: both kept under their own names, each with its own bytes.
  EXPECT_EQ(restored.count("Names/Twin (2).txt") + restored.count("Names/twin (2).txt"), 0u);
  for (const auto& [path, bytes] :
       {std::pair{"Names/Twin.txt", upper_twin}, {"Names/twin.txt", lower_twin}}) {
    const auto it = restored.find(path);
    ASSERT_NE(it, restored.end()) << path << " was not restored";
    EXPECT_TRUE(it->second == bytes) << path << ": " << it->second.size() << " bytes restored";
  }
}

TEST(CommandLine, CtrlCStopsTheScan) {
  // A volume that states 2^31 - 2 sectors (1 TiB) in a sparse file: step 1
  // would sample for minutes.
  TempFolder dir;
  const fs::path image = dir.Path() / "large.img";
  testing::WriteFile(image, testing::NtfsImageBuilder().TotalSectors(0x7FFFFFFE).Build());
  fs::resize_file(image, std::uint64_t{0x7FFFFFFF} * 512);

  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    execl(kCli.c_str(), kCli.c_str(), "scan", image.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string text;
  char buffer[4096];
  bool interrupted = false;
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (!interrupted && text.find("1. Scan drive") != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(interrupted) << text;
  ASSERT_TRUE(WIFEXITED(status)) << text;
  // Stopped during step 1: nothing was loaded yet, and the program says so
  // without claiming that something was kept or that the volume holds nothing.
  EXPECT_EQ(WEXITSTATUS(status), 130) << text;
  EXPECT_NE(text.find("stopped during step 1, before anything could be loaded"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("kept"), std::string::npos) << text;
  EXPECT_EQ(text.find("Deleted files not found!"), std::string::npos) << text;
}

// A real volume of four large files and a few small ones, formatted by
// accident: a restore of it takes long enough to be cut inside a file.
class CutRestore : public ::testing::Test {
 protected:
  static constexpr int kLargeFiles = 4;
  static constexpr std::size_t kLargeBytes = std::size_t{24} << 20;

  void SetUp() override {
    KELVARA_REQUIRE_NTFS_TOOLS(true);
    std::string why;
    volume_ = Ntfs3gVolume::Format(dir_.Path() / "ntfs.img", 160, 4096, why);
    ASSERT_TRUE(volume_) << why;
    for (int i = 0; i < kLargeFiles; ++i) {
      expected_["Big/b" + std::to_string(i) + ".bin"] =
          Random(kLargeBytes, static_cast<std::uint32_t>(40 + i));
    }
    expected_["Small/a.txt"] = Bytes{'a'};
    expected_["Small/b.txt"] = Bytes(5000, 'b');
    ASSERT_TRUE(volume_->Fill(
        [this](const fs::path& root) {
          for (const auto& [path, bytes] : expected_) {
            fs::create_directories((root / path).parent_path());
            testing::WriteFile(root / path, bytes);
          }
        },
        why))
        << why;
    ASSERT_TRUE(volume_->Reformat(why)) << why;
  }

  // Starts a restore into destination_ and, once a file is being written
  // (a partial file with bytes in it), sends it each of signals in turn;
  // gives the exit status (-1 when it was killed by a signal, or no partial
  // file was seen) with its output in *out.
  int RestoreCutBy(const std::vector<int>& signals, std::string* out, bool* cut) {
    return RestoreCutBy(
        [&signals](pid_t pid) {
          for (const int signal : signals) {
            kill(pid, signal);
            usleep(1000);
          }
        },
        out, cut);
  }
  // The same with any action taken then.
  int RestoreCutBy(const std::function<void(pid_t)>& action, std::string* out, bool* cut) {
    const fs::path log = dir_.Path() / "restore.log";
    const pid_t pid = fork();
    if (pid < 0) {
      return -1;
    }
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execl(kCli.c_str(), kCli.c_str(), "restore", volume_->Image().c_str(), destination_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    *cut = false;
    int status = 0;
    // A few seconds at most: a restore that ends first was not cut.
    constexpr int kPolls = 20000;
    for (int poll = 0; poll < kPolls && !*cut; ++poll) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        *out = ReadText(log);
        return -1;
      }
      std::error_code ec;
      for (const auto& entry : fs::recursive_directory_iterator(destination_, ec)) {
        if (entry.path().filename().string().starts_with(".kelvara-partial-") &&
            entry.file_size(ec) > 0) {
          *cut = true;
          break;
        }
      }
      if (!*cut) {
        usleep(200);
      }
    }
    if (*cut) {
      action(pid);
    }
    waitpid(pid, &status, 0);
    *out = ReadText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadAll(path);
    return {bytes.begin(), bytes.end()};
  }

  // Every file below the destination under a name of its own is whole:
  // it is one of the files written, or a variant "name (2).ext" of one.
  void ExpectNoCutFileUnderAName(const std::string& out) {
    for (const auto& [path, bytes] : FilesBelow(destination_)) {
      if (fs::path(path).filename().string().starts_with(".kelvara-partial-")) {
        continue;
      }
      std::string original = path;
      if (const std::size_t variant = original.find(" ("); variant != std::string::npos) {
        original.erase(variant, original.find(')', variant) + 1 - variant);
      }
      const auto it = expected_.find(original);
      if (it == expected_.end()) {
        continue;  // a file of the volume's own ($Extend and the like)
      }
      EXPECT_TRUE(it->second == bytes)
          << path << " is cut: " << bytes.size() << " of " << it->second.size() << " bytes\n"
          << out;
    }
  }

  TempFolder dir_;
  std::optional<Ntfs3gVolume> volume_;
  std::map<std::string, Bytes> expected_;
  fs::path destination_ = dir_.Path() / "restored";
};

// kill -9 in the middle of a file: no file under its name is cut, and the
// rerun removes what the killed one left and restores every file whole.
TEST_F(CutRestore, KilledMidFileLeavesNoCutFileAndTheRerunCompletes) {
  std::string out;
  bool cut = false;
  EXPECT_EQ(RestoreCutBy({SIGKILL}, &out, &cut), -1) << out;
  ASSERT_TRUE(cut) << "the restore ended before it could be killed\n" << out;
  ExpectNoCutFileUnderAName(out);

  ASSERT_EQ(RunProgram({kCli, "restore", volume_->Image().string(), destination_.string()}, &out),
            0)
      << out;
  EXPECT_NE(out.find("partial files left in the destination by an earlier restore"),
            std::string::npos)
      << out;
  const FileMap restored = FilesBelow(destination_);
  for (const auto& [path, bytes] : restored) {
    EXPECT_FALSE(fs::path(path).filename().string().starts_with(".kelvara-partial-")) << path;
  }
  ExpectNoCutFileUnderAName(out);
  for (const auto& [path, bytes] : expected_) {
    EXPECT_TRUE(restored.count(path) > 0) << path << " was not restored\n" << out;
  }
}

// A small file system mounted at the destination (tmpfs of size_kib KiB);
// false when this machine does not let the test mount one.
bool MountSmall(const fs::path& at, int size_kib) {
  fs::create_directories(at);
  return RunProgram({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(size_kib) + "k",
                     "tmpfs", at.string()}) == 0;
}

// A destination that fills: the file being written is not left under its
// name, the command says why and ends with 73.
TEST_F(CutRestore, AFullDestinationLeavesNoCutFileUnderItsName) {
  if (!MountSmall(destination_, 4096)) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  std::string out;
  const int status =
      RunProgram({kCli, "restore", volume_->Image().string(), destination_.string()}, &out);
  ExpectNoCutFileUnderAName(out);
  for (const auto& [path, bytes] : FilesBelow(destination_)) {
    EXPECT_FALSE(fs::path(path).filename().string().starts_with(".kelvara-partial-")) << path;
  }
  (void)RunProgram({"umount", destination_.string()});
  EXPECT_EQ(status, 73) << out;
  EXPECT_NE(out.find("No space left on device (the file was not kept)"), std::string::npos) << out;
}

// A destination unmounted (lazily, as a busy one is) during the restore:
// the command does not claim success; it says the destination is gone and
// ends with 73.
TEST_F(CutRestore, ADestinationUnmountedDuringTheRestoreEndsWith73) {
  if (!MountSmall(destination_, 256 << 10)) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  std::string out;
  bool cut = false;
  const int status = RestoreCutBy(
      [this](pid_t) {
        EXPECT_EQ(RunProgram({"umount", "-l", destination_.string()}), 0);
      },
      &out, &cut);
  ASSERT_TRUE(cut) << "the restore ended before the destination could be unmounted\n" << out;
  EXPECT_EQ(status, 73) << out;
  EXPECT_NE(out.find("is gone (unmounted, removed or replaced"), std::string::npos) << out;
}

// Ctrl-C twice in the middle of a file: the restore still ends with its
// summary and 130, names the cut file, and leaves none under its name.
TEST_F(CutRestore, CtrlCTwiceStillPrintsTheSummary) {
  std::string out;
  bool cut = false;
  EXPECT_EQ(RestoreCutBy({SIGINT, SIGINT}, &out, &cut), 130) << out;
  ASSERT_TRUE(cut) << "the restore ended before it could be stopped\n" << out;
  EXPECT_NE(out.find("Files restored: "), std::string::npos) << out;
  EXPECT_NE(out.find("stopped by the user"), std::string::npos) << out;
  ExpectNoCutFileUnderAName(out);
  for (const auto& [path, bytes] : FilesBelow(destination_)) {
    EXPECT_FALSE(fs::path(path).filename().string().starts_with(".kelvara-partial-")) << path;
  }
}

}  // namespace
}  // namespace kelvara

#endif  // KELVARA_CLI_PATH
