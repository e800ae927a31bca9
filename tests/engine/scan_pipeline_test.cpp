#include "engine/scan/scan_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/mft_locator.h"
#include "tests/fixtures/memory_volume.h"
#include "tests/fixtures/mft_record_builder.h"
#include "tests/fixtures/ntfs_image_builder.h"
#include "tests/fixtures/scripted_observer.h"

namespace kelvara::engine {
namespace {

using testing::MemoryVolume;
using testing::MftRecordBuilder;
using testing::ScriptedObserver;

constexpr std::int64_t kMFTStart = 100;
constexpr std::int64_t kRecordBytes = 1024;

// One folder or file of the little volume below.
struct Entry {
  std::uint32_t Number;
  std::uint64_t Parent;
  const char* Name;
  bool Folder;
  std::int64_t Size;  // files only
};

// The root, C:\Docs, C:\Docs\Old and three files, behind the file system's
// own records; record n lies in cluster 100 + n / 4.
const std::vector<Entry> kEntries = {
    {5, 5, ".", true, 0},           {16, 5, "Docs", true, 0},       {17, 16, "Old", true, 0},
    {18, 16, "a.txt", false, 1234}, {19, 17, "b.txt", false, 5000}, {20, 5, "c.txt", false, 77},
};

std::vector<std::uint8_t> BuildRecord(std::uint32_t number, const std::vector<Entry>& entries) {
  MftRecordBuilder record;
  record.RecordNumber(number).StandardInformation(testing::FileTimeFromUtc(2024, 5, 6, 7, 8, 9));
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.Number == number; });
  if (it == entries.end()) {
    record.FileName(5, "$Meta" + std::to_string(number)).NonResidentData(4096, {0x11, 1, 1, 0});
  } else if (it->Folder) {
    record.FileName(it->Parent, it->Name).IndexRoot();
  } else {
    record.FileName(it->Parent, it->Name).NonResidentData(it->Size, {0x11, 1, 1, 0});
  }
  return record.EndMarker(0x11477982).Build();
}

// Writes records 0 to the highest entry's number from cluster first on.
void WriteMFT(MemoryVolume& volume, std::int64_t first, const std::vector<Entry>& entries) {
  std::uint32_t last = 0;
  for (const Entry& entry : entries) {
    last = std::max(last, entry.Number);
  }
  auto& bytes = volume.Source().Bytes();
  for (std::uint32_t n = 0; n <= last; ++n) {
    const auto record = BuildRecord(n, entries);
    const auto at = static_cast<std::size_t>(first * volume.BytesPerCluster() + n * kRecordBytes);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

class ScanPipeline : public ::testing::Test {
 protected:
  ScanPipeline() : volume_(4000, 512, 8) {
    volume_.Session().Geometry.MFTStart = ClusterNumber(kMFTStart);
    volume_.Session().ScanRunning = false;
    WriteMFT(volume_, kMFTStart, kEntries);
  }

  ScanSession& Session() { return volume_.Session(); }

  // The record offset and size of a catalogue entry, "" when it is missing.
  std::string OffsetAndSize(const std::string& section, const std::string& key) {
    const std::string value = Session().Catalog.ReadString(section, key, "");
    const auto second = value.find('#', value.find('#') + 1);
    return second == std::string::npos ? "" : value.substr(0, second);
  }

  // The image offset of record n: the extent starts 7 clusters before the MFT.
  static std::string OffsetOf(std::int64_t n) {
    return std::to_string(7 * 4096 + n * kRecordBytes);
  }

  MemoryVolume volume_;
};

TEST_F(ScanPipeline, FullScanFillsTheCatalogueAndTheTree) {
  ScriptedObserver front_end(Session());

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  EXPECT_EQ(front_end.Phases(),
            (std::vector<ScanPhase>{ScanPhase::Locating, ScanPhase::Loading, ScanPhase::FindFolders,
                                    ScanPhase::FindFiles, ScanPhase::Idle}));
  // Each row closed (negative) after its step, step 3's at 100 % too.
  EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2, -2, 3, -3}));
  EXPECT_EQ(front_end.Outcomes(), std::vector<ScanOutcome>{ScanOutcome::Results});
  EXPECT_EQ(front_end.CurrentStep(), 3);
  EXPECT_FALSE(Session().ScanRunning);
  EXPECT_EQ(Session().Folders.Size(), 0) << "the working lists are released";

  EXPECT_EQ(OffsetAndSize("C:\\Docs\\", "a.txt"), OffsetOf(18) + "#1234");
  EXPECT_EQ(OffsetAndSize("C:\\Docs\\Old\\", "b.txt"), OffsetOf(19) + "#5000");
  EXPECT_EQ(OffsetAndSize("C:\\.\\", "c.txt"), OffsetOf(20) + "#77");
  EXPECT_EQ(Session().FilesFound, 3);

  const std::vector<std::string> log = front_end.LogLines();
  const std::vector<std::string> expected_log = {"MFT clusters:",
                                                 "Start cluster 93, clusters: 13",
                                                 "Clusters of 4 KiB from the boot sector; no "
                                                 "index blocks to check, and the files' runs "
                                                 "lie inside the volume",
                                                 "",
                                                 "Find folders...",
                                                 "Folders found: 3",
                                                 "",
                                                 "Find deleted files...",
                                                 "",
                                                 "Check the files' clusters against today's "
                                                 "allocation...",
                                                 "Each file's state is unknown: no file system in "
                                                 "use today was found at the volume's start, so "
                                                 "what else may have written over it cannot be "
                                                 "told"};
  EXPECT_EQ(log, expected_log);
}

// One open handle for the whole scan, and the stretch ahead of the samples is
// announced before they are read.
TEST_F(ScanPipeline, EveryReadOfTheScanGoesThroughOneHeldHandle) {
  ScriptedObserver front_end(Session());
  volume_.Source().ClearLog();

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  EXPECT_EQ(volume_.Source().HoldsBegun(), 1);
  EXPECT_EQ(volume_.Source().HoldsInEffect(), 0);
  EXPECT_EQ(volume_.Source().UnheldReads(), 0);
  EXPECT_FALSE(volume_.Source().Reads().empty());
  ASSERT_FALSE(volume_.Source().Advice().empty());
  EXPECT_EQ(volume_.Source().Advice().front().Offset, kMFTStart * 4096);
}

TEST_F(ScanPipeline, StopDuringStep1WithNothingFoundEndsNotFound) {
  ScriptedObserver front_end(Session());
  front_end.StopAt(1);

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::NotFound);

  EXPECT_EQ(front_end.Phases(), (std::vector<ScanPhase>{ScanPhase::Locating, ScanPhase::Idle}));
  EXPECT_EQ(front_end.Rows(), std::vector<int>{1});
  EXPECT_EQ(front_end.Outcomes(), std::vector<ScanOutcome>{ScanOutcome::NotFound});
  EXPECT_TRUE(Session().Extents.empty());
  EXPECT_FALSE(Session().ScanRunning);
}

TEST_F(ScanPipeline, NoMFTOnTheVolumeEndsNotFound) {
  std::fill(volume_.Source().Bytes().begin(), volume_.Source().Bytes().end(), 0);
  ScriptedObserver front_end(Session());

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::NotFound);
  // Nothing found by sampling: step 1 runs once more, probing every cluster,
  // on its own row, before the scan gives up.
  EXPECT_EQ(front_end.Phases(),
            (std::vector<ScanPhase>{ScanPhase::Locating, ScanPhase::Locating, ScanPhase::Idle}));
  EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, 1}));
}

// A small old MFT that step 1's samples (every tenth cluster from the new
// file system's MFTStart on) do not meet, beside the new file system's own
// MFT at MFTStart, whose records hold no file.
struct SmallOldMFT {
  const char* Name;
  std::int64_t OldMFTStart;
  std::int64_t UnusedCluster;  // zeroed: records that were never used, or -1
  bool Probed;                 // the every-cluster probe has to find it
};

const SmallOldMFT kSmallOldMFTs[] = {
    // Clusters 104-115, after the new MFT: found by the sample at 110.
    {"AtASample", 104, -1, false},
    // Clusters 104-109, between the samples at 100 and 110.
    {"BetweenTwoSamples", 104, -1, true},
    // Clusters 104-115, the one under the sample at 110 unused.
    {"UnusedRecordsUnderTheSample", 104, 110, true},
    // Clusters 20-31, before MFTStart where sampling begins.
    {"BeforeMFTStart", 20, -1, true},
};

class SmallOldMFTs : public ScanPipeline, public ::testing::WithParamInterface<SmallOldMFT> {};

TEST_P(SmallOldMFTs, FilesAreFoundAndOnlyAScanThatFoundNothingProbesEveryCluster) {
  const SmallOldMFT& layout = GetParam();
  std::fill(volume_.Source().Bytes().begin(), volume_.Source().Bytes().end(), 0);
  // The new file system: records 0-11 in clusters 100-102, the root among them.
  WriteMFT(volume_, kMFTStart, {{5, 5, ".", true, 0}, {11, 5, "$Extend", true, 0}});
  // The old one: records 0-20 in 6 clusters, or 0-47 in 12 with d.txt last.
  std::vector<Entry> old_entries = kEntries;
  if (layout.Name != std::string_view("BetweenTwoSamples")) {
    old_entries.push_back({47, 5, "d.txt", false, 9});
  }
  WriteMFT(volume_, layout.OldMFTStart, old_entries);
  if (layout.UnusedCluster >= 0) {
    std::fill(volume_.Cluster(layout.UnusedCluster).begin(),
              volume_.Cluster(layout.UnusedCluster).end(), std::uint8_t{0});
  }
  ScriptedObserver front_end(Session());

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  auto size_of = [&](const std::string& section, const std::string& key) {
    const std::string value = Session().Catalog.ReadString(section, key, "");
    const auto first = value.find('#');
    return first == std::string::npos
               ? ""
               : value.substr(first + 1, value.find('#', first + 1) - first - 1);
  };
  EXPECT_EQ(size_of("C:\\Docs\\", "a.txt"), "1234");
  EXPECT_EQ(size_of("C:\\Docs\\Old\\", "b.txt"), "5000");
  EXPECT_EQ(size_of("C:\\.\\", "c.txt"), "77");
  const std::vector<std::string> log = front_end.LogLines();
  const bool probed =
      std::find(log.begin(), log.end(), "Nothing found: probing every cluster from cluster 0...") !=
      log.end();
  EXPECT_EQ(probed, layout.Probed);
  if (layout.Probed) {
    // The probe is a second step 1 on step 1's row, then steps 2 and 3 again.
    EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2, -2, 3, -3, 1, -1, 2, -2, 3, -3}));
    // Sampling alone finds the new file system's MFT and nothing of the old one.
    const std::int64_t old_end = layout.OldMFTStart + (old_entries.back().Number + 4) / 4;
    Session().ScanRunning = true;
    LocateMFT(Session(), front_end, LocateMode::Sampled);
    EXPECT_FALSE(Session().Extents.empty());
    for (const MFTExtent& extent : Session().Extents) {
      const std::int64_t end = extent.StartCluster.Value() + extent.Clusters;
      EXPECT_TRUE(end <= layout.OldMFTStart || extent.StartCluster.Value() >= old_end)
          << extent.StartCluster.Value() << "+" << extent.Clusters;
    }
  } else {
    EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2, -2, 3, -3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SmallOldMFTs, ::testing::ValuesIn(kSmallOldMFTs),
                         [](const auto& row) { return std::string(row.param.Name); });

// Sets SkipRequested (or clears ScanRunning) at the first pump of a phase.
void ActInPhase(ScriptedObserver& front_end, ScanPhase phase, bool stop) {
  front_end.SetHook(
      [phase, stop, done = false](ScriptedObserver& self, ScanSession& session) mutable {
        if (!done && self.Phase() == phase) {
          done = true;
          (stop ? session.ScanRunning : session.SkipRequested) = !stop;
        }
      });
}

TEST_F(ScanPipeline, SkipInStep2GoesOnWithStep3WithoutFolders) {
  ScriptedObserver front_end(Session());
  ActInPhase(front_end, ScanPhase::FindFolders, /*stop=*/false);

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  EXPECT_EQ(front_end.Phases().end()[-2], ScanPhase::FindFiles);
  EXPECT_NE(std::find(front_end.LogLines().begin(), front_end.LogLines().end(), "Folders found: 0"),
            front_end.LogLines().end());
  // No folder was listed: every file lies under its parent's number.
  EXPECT_EQ(OffsetAndSize("C:\\Folder 16\\", "a.txt"), OffsetOf(18) + "#1234");
  EXPECT_EQ(OffsetAndSize("C:\\Folder 5\\", "c.txt"), OffsetOf(20) + "#77");
}

TEST_F(ScanPipeline, SkipInStep3EndsTheScanAsIfStep3HadFinished) {
  ScriptedObserver front_end(Session());
  ActInPhase(front_end, ScanPhase::FindFiles, /*stop=*/false);

  // The first pump of step 3 comes before its first record: nothing is written.
  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::NotFound);
  EXPECT_EQ(front_end.Phases().end()[-2], ScanPhase::FindFiles);
  EXPECT_EQ(Session().FilesFound, 0);
  // A skipped step 3 keeps the percentage it reached: its row is not closed.
  EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2, -2, 3}));

  // The next scan clears the Skip again and runs to the end.
  ScriptedObserver again(Session());
  EXPECT_EQ(RunScan(Session(), again), ScanOutcome::Results);
  EXPECT_EQ(Session().FilesFound, 3);
}

TEST_F(ScanPipeline, StopInStep2EndsTheScanAfterStep2) {
  ScriptedObserver front_end(Session());
  ActInPhase(front_end, ScanPhase::FindFolders, /*stop=*/true);

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::NotFound);
  EXPECT_EQ(front_end.Phases().end()[-2], ScanPhase::FindFolders);
  EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2}));
}

TEST_F(ScanPipeline, StopAfterFoldersWereAddedStillYieldsResults) {
  ScriptedObserver front_end(Session());
  front_end.SetHook([](ScriptedObserver& self, ScanSession& session) {
    if (!self.Folders().empty()) {
      session.ScanRunning = false;
    }
  });

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  EXPECT_EQ(front_end.Folders(), std::vector<std::string>{"C:\\Docs\\"});
  EXPECT_EQ(Session().FilesFound, 1);
  EXPECT_EQ(front_end.Rows(), (std::vector<int>{1, -1, 2, -2, 3})) << "a stopped step 3 stays open";
  EXPECT_EQ(OffsetAndSize("C:\\Docs\\", "a.txt"), OffsetOf(18) + "#1234");
  EXPECT_EQ(front_end.Outcomes(), std::vector<ScanOutcome>{ScanOutcome::Results});
}

TEST_F(ScanPipeline, SkipDuringLocatingLoadsTheExtentsFoundSoFar) {
  // A second copy of the MFT further on, which the Skip keeps from being found.
  WriteMFT(volume_, 2000, kEntries);
  ScriptedObserver front_end(Session());
  front_end.SetHook([](ScriptedObserver& self, ScanSession& session) {
    if (self.Phase() == ScanPhase::Locating && !session.Extents.empty()) {
      session.SkipRequested = true;
    }
  });

  EXPECT_EQ(RunScan(Session(), front_end), ScanOutcome::Results);

  ASSERT_EQ(Session().Extents.size(), 1u);
  EXPECT_EQ(Session().MFTImageSize, 13 * 4096);
  EXPECT_EQ(Session().FilesFound, 3);
}

TEST_F(ScanPipeline, SecondScanRebuildsExtentsImageAndCatalogue) {
  ScriptedObserver first(Session());
  ASSERT_EQ(RunScan(Session(), first), ScanOutcome::Results);

  // Between the scans the volume changes: the MFT now lies elsewhere and a.txt is renamed.
  std::fill(volume_.Source().Bytes().begin(), volume_.Source().Bytes().end(), 0);
  std::vector<Entry> renamed = kEntries;
  renamed[3].Name = "z.txt";
  WriteMFT(volume_, 1000, renamed);
  ScriptedObserver second(Session());

  ASSERT_EQ(RunScan(Session(), second), ScanOutcome::Results);

  ASSERT_EQ(Session().Extents.size(), 1u);
  EXPECT_EQ(Session().Extents[0].StartCluster.Value(), 993);
  EXPECT_EQ(Session().MFTImageSize, 13 * 4096);
  EXPECT_EQ(Session().MFTImage.size(), 13u * 4096 + 1024);
  EXPECT_EQ(OffsetAndSize("C:\\Docs\\", "a.txt"), "");
  EXPECT_EQ(OffsetAndSize("C:\\Docs\\", "z.txt"), OffsetOf(18) + "#1234");
  EXPECT_EQ(Session().FilesFound, 3);
  EXPECT_EQ(Session().Tree.Roots().size(), 1u);
}

TEST(CheckScanStart, RefusesWithoutChangingTheSession) {
  MemoryVolume volume(4000, 512, 8);  // no boot sector: all zeros
  ScanSession& session = volume.Session();
  session.ScanRunning = false;
  session.SelectedDrive = "C:";

  EXPECT_EQ(CheckScanStart(session, ""), StartCheck::DriveNotFound);
  EXPECT_EQ(CheckScanStart(session, "D:"), StartCheck::DriveNotFound);
  EXPECT_EQ(session.SelectedDrive, "C:");
  volume.Source().SetExists(false);
  EXPECT_EQ(CheckScanStart(session, "C:"), StartCheck::DriveNotFound);
  EXPECT_EQ(volume.Source().Opens(), 0);
  volume.Source().SetExists(true);
  EXPECT_EQ(CheckScanStart(session, "C:"), StartCheck::BootSectorDenied);

  session.ScanRunning = true;
  EXPECT_EQ(CheckScanStart(session, "C:"), StartCheck::AlreadyRunning);
  EXPECT_TRUE(session.ScanRunning);
  EXPECT_FALSE(session.SkipRequested);
}

TEST(CheckScanStart, ReadyFillsTheGeometryForTheScan) {
  MemoryVolume volume(4000, 512, 8);
  ScanSession& session = volume.Session();
  session.ScanRunning = false;
  WriteMFT(volume, kMFTStart, kEntries);
  session.Geometry = VolumeGeometry{};  // only the boot sector tells it now
  const auto boot =
      testing::NtfsImageBuilder().TotalSectors(32000).MftCluster(kMFTStart).BootSector();
  std::copy(boot.begin(), boot.end(), volume.Source().Bytes().begin());

  ASSERT_EQ(CheckScanStart(session, "C:"), StartCheck::Ready);
  EXPECT_EQ(session.Geometry.ClusterCount, 4000);
  EXPECT_EQ(session.Geometry.MFTStart.Value(), kMFTStart);
  EXPECT_FALSE(session.ScanRunning);

  ScriptedObserver front_end(session);
  EXPECT_EQ(RunScan(session, front_end), ScanOutcome::Results);
  EXPECT_EQ(session.FilesFound, 3);
}

}  // namespace
}  // namespace kelvara::engine
