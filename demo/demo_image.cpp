#include "demo/demo_image.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "demo/mft_record_builder.h"
#include "engine/scan/boot_sector.h"

namespace kelvara::demo {
namespace {

// The volume: 4096-byte clusters; the last sector holds the backup boot
// sector and is not counted, as in every NTFS volume.
constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kSectorsPerCluster = 8;
constexpr std::uint64_t kClusterBytes = kSectorBytes * kSectorsPerCluster;
// Both file systems kept 64 records in their MFT.
constexpr std::uint64_t kMftRecords = 64;
// The old files' runs below are written from this cluster on; a layout moves
// them to its DataCluster.
constexpr std::uint64_t kListedDataCluster = 64;
// The old folders' index blocks, from the layout's DataCluster: Documents one
// block, Photos two (VCN 0 and 1).
constexpr std::uint64_t kDocumentsIndexBlock = 40;
constexpr std::uint64_t kPhotosIndexBlocks[] = {42, 44};
constexpr std::uint32_t kDocumentsRecord = 24;
constexpr std::uint32_t kPhotosRecord = 26;

std::uint64_t TotalSectors(const DemoLayout& layout) {
  return layout.VolumeBytes / kSectorBytes - 1;
}

std::uint64_t MftMirrorCluster(const DemoLayout& layout) {
  return layout.VolumeBytes / kClusterBytes / 2;
}
// The new file system wrote records 0 to 15 and left 16 to 23 empty; the old
// tree's records from 24 on survived.
constexpr std::uint32_t kNewSystemRecords = 16;
constexpr std::uint32_t kFirstOldRecord = 24;
constexpr std::uint32_t kRootRecord = 5;
// Records of 2^10 bytes, written as the negative power -10.
constexpr std::uint8_t kClustersPerMftRecordByte = 0xF6;

std::vector<std::uint8_t> BootSector(const DemoLayout& layout) {
  std::vector<std::uint8_t> sector(kSectorBytes, 0);
  sector[0] = 0xEB;  // the jump over the parameter block
  sector[1] = 0x52;
  sector[2] = 0x90;
  const std::string_view oem = "NTFS    ";
  std::copy(oem.begin(), oem.end(), sector.begin() + engine::kOemIdOffset);
  PutLE(sector, engine::kBytesPerSectorOffset, kSectorBytes, 2);
  sector[engine::kSectorsPerClusterOffset] = static_cast<std::uint8_t>(kSectorsPerCluster);
  sector[0x15] = 0xF8;  // media descriptor: fixed disk
  PutLE(sector, engine::kTotalSectorsOffset, TotalSectors(layout), 8);
  PutLE(sector, engine::kMftClusterOffset, layout.MftCluster, 8);
  PutLE(sector, engine::kMftMirrorClusterOffset, MftMirrorCluster(layout), 8);
  sector[engine::kClustersPerMftRecordOffset] = kClustersPerMftRecordByte;
  sector[0x44] = 0x01;  // clusters per index block
  sector[engine::kBootSectorSignatureOffset] = 0x55;
  sector[engine::kBootSectorSignatureOffset + 1] = 0xAA;
  return sector;
}

std::vector<std::uint8_t> Text(std::string_view text) {
  return {text.begin(), text.end()};
}

// A long text of numbered lines, so a restored copy is easy to check by eye.
std::vector<std::uint8_t> Lines(std::string_view title, int count) {
  std::string text = std::string(title) + "\n\n";
  for (int i = 1; i <= count; ++i) {
    text += "line " + std::to_string(i) + " of " + std::to_string(count) + ": " +
            std::string(title) + " - the quick brown fox jumps over the lazy dog.\n";
  }
  return Text(text);
}

// A small colour gradient as a binary PPM picture.
std::vector<std::uint8_t> Picture(int width, int height) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(static_cast<std::uint8_t>(255 * x / width));
      bytes.push_back(static_cast<std::uint8_t>(96 + 64 * y / height));
      bytes.push_back(static_cast<std::uint8_t>(255 - 255 * y / height));
    }
  }
  return bytes;
}

struct OldFolder {
  std::uint32_t Record;
  std::uint32_t Parent;
  std::string_view Name;
};

// The old tree's folders (record numbers from kFirstOldRecord on).
constexpr std::array kOldFolders = {
    OldFolder{24, kRootRecord, "Documents"}, OldFolder{25, 24, "Letters"},
    OldFolder{26, kRootRecord, "Photos"},    OldFolder{27, kRootRecord, "Projects"},
    OldFolder{28, 27, "Kelvara notes"},
};

struct OldFile {
  std::uint32_t Parent;
  std::string_view Name;
  std::string_view Path;
  // Where its data lies, as cluster runs in file order (past the MFT); small
  // files without runs stay inside their record.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Runs;
};

std::vector<OldFile> OldFiles() {
  return {
      {24, "Report 2024.txt", "Documents/Report 2024.txt", {{64, 3}}},
      {24, "Отчёт.txt", "Documents/Отчёт.txt", {{70, 2}}},
      {25, "To Anna.txt", "Documents/Letters/To Anna.txt", {}},
      {25, "Résumé.txt", "Documents/Letters/Résumé.txt", {}},
      // Fragmented: the second run lies before the first.
      {26, "sunset.ppm", "Photos/sunset.ppm", {{90, 2}, {80, 2}}},
      {28, "todo.md", "Projects/Kelvara notes/todo.md", {}},
      {28, "empty.log", "Projects/Kelvara notes/empty.log", {}},
      {kRootRecord, "readme.txt", "readme.txt", {}},
  };
}

std::vector<std::uint8_t> OldContents(std::string_view path) {
  if (path == "Documents/Report 2024.txt") {
    return Lines("Annual report 2024", 110);
  }
  if (path == "Documents/Отчёт.txt") {
    return Lines("Отчёт за квартал", 60);
  }
  if (path == "Documents/Letters/To Anna.txt") {
    return Text(
        "Dear Anna,\n\nthank you for the photos from the lake. The sunset one is "
        "on my desk now.\nSee you in spring!\n\nPaul\n");
  }
  if (path == "Documents/Letters/Résumé.txt") {
    return Text("Résumé - Paul Évrard\nLanguages: français, English, Deutsch\n");
  }
  if (path == "Photos/sunset.ppm") {
    return Picture(64, 64);
  }
  if (path == "Projects/Kelvara notes/todo.md") {
    return Text("# todo\n\n- back up the disk before formatting it\n- really, back it up\n");
  }
  if (path == "readme.txt") {
    return Text(
        "This volume was formatted by accident. Everything in Documents, Photos and\n"
        "Projects is still on it: scan it with Kelvara and restore it.\n");
  }
  return {};
}

// Cluster runs as mapping pairs: a 2-byte count and a 2-byte signed relative
// start for each run (every number here fits), then the end byte.
std::vector<std::uint8_t> MappingPairs(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs) {
  constexpr std::uint8_t kTwoByteFields = 0x22;
  std::vector<std::uint8_t> bytes;
  std::int64_t previous = 0;
  for (const auto& [start, count] : runs) {
    const std::int64_t delta = static_cast<std::int64_t>(start) - previous;
    previous = static_cast<std::int64_t>(start);
    bytes.push_back(kTwoByteFields);
    bytes.push_back(static_cast<std::uint8_t>(count));
    bytes.push_back(static_cast<std::uint8_t>(count >> 8));
    bytes.push_back(static_cast<std::uint8_t>(delta));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> 8));
  }
  bytes.push_back(0);
  return bytes;
}

// The body (from byte 16 of the attribute) of a resident attribute holding value.
std::vector<std::uint8_t> ResidentBody(const std::vector<std::uint8_t>& value) {
  std::vector<std::uint8_t> body(8, 0);
  PutLE(body, 0, value.size(), 4);
  PutLE(body, 4, 24, 2);  // the value follows the 24-byte header
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

// One bit per item, least significant bit first, for each item in [first, first + count).
void SetBits(std::vector<std::uint8_t>& bitmap, std::uint64_t first, std::uint64_t count) {
  for (std::uint64_t i = first; i < first + count && i / 8 < bitmap.size(); ++i) {
    bitmap[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1U << (i % 8));
  }
}

// The new file system's clusters: one bit per cluster of the volume, in
// whole clusters of its own behind the MFT.
std::uint64_t BitmapCluster(const DemoLayout& layout) {
  return layout.MftCluster + kMftRecords * 1024 / kClusterBytes;
}
std::uint64_t BitmapBytes(const DemoLayout& layout) {
  return (layout.VolumeBytes / kClusterBytes + 7) / 8;
}
std::uint64_t BitmapClusters(const DemoLayout& layout) {
  return (BitmapBytes(layout) + kClusterBytes - 1) / kClusterBytes;
}

// The records the new file system uses: its own, and the new file.
std::uint32_t RecordsInUse(const DemoLayout& layout) {
  return kNewSystemRecords + (layout.UsedAfterFormat ? 1 : 0);
}

// A record of the new, empty file system: its metadata files and the root.
MftRecordBuilder NewSystemRecord(const DemoLayout& layout, std::uint32_t number,
                                 std::uint64_t created) {
  static constexpr std::array<std::string_view, kNewSystemRecords> kNames = {
      "$MFT",     "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".", "$Bitmap", "$Boot",
      "$BadClus", "$Secure",  "$UpCase",  "$Extend", "",         "",  "",        ""};
  MftRecordBuilder record;
  record.RecordNumber(number);
  if (!kNames[number].empty()) {
    record.StandardInformation(created).FileName(kRootRecord, kNames[number]);
    if (number == kRootRecord) {
      record.IndexRoot();
    } else if (number == 0) {
      record.NonResidentData(
          static_cast<std::int64_t>(kMftRecords * 1024),
          MappingPairs({{layout.MftCluster, kMftRecords * 1024 / kClusterBytes}}));
      std::vector<std::uint8_t> records(kMftRecords / 8, 0);
      SetBits(records, 0, RecordsInUse(layout));
      constexpr std::uint32_t kBitmapAttribute = 0xB0;
      record.Attribute(kBitmapAttribute, ResidentBody(records));
    } else if (number == 6) {
      record.NonResidentData(static_cast<std::int64_t>(BitmapBytes(layout)),
                             MappingPairs({{BitmapCluster(layout), BitmapClusters(layout)}}));
    } else if (number == 1) {
      record.NonResidentData(static_cast<std::int64_t>(kClusterBytes),
                             MappingPairs({{MftMirrorCluster(layout), 1}}));
    } else {
      record.ResidentData({});
    }
  }
  record.EndMarker();
  return record;
}

// An index block of 4096 bytes as NTFS writes one: "INDX", its update
// sequence (8 strides of 512 bytes), its VCN, and an empty node.
std::vector<std::uint8_t> IndexBlock(std::uint64_t vcn) {
  std::vector<std::uint8_t> block(kClusterBytes, 0);
  const std::string_view signature = "INDX";
  std::copy(signature.begin(), signature.end(), block.begin());
  PutLE(block, 4, 0x28, 2);  // update sequence offset
  PutLE(block, 6, 9, 2);     // update sequence count: 1 + 4096 / 512
  PutLE(block, 0x10, vcn, 8);
  PutLE(block, 0x18, 0x28, 4);  // node header: entries offset
  PutLE(block, 0x1C, 0x50, 4);  // index length
  PutLE(block, 0x20, kClusterBytes - 0x18, 4);
  PutLE(block, 0x40 + 8, 16, 2);  // the last entry
  PutLE(block, 0x40 + 12, 2, 2);
  return block;
}

}  // namespace

DemoLayout WindowsLikeLayout(std::uint64_t volume_bytes) {
  DemoLayout layout;
  layout.VolumeBytes = volume_bytes;
  layout.MftCluster = volume_bytes / kClusterBytes / 3;
  layout.DataCluster = layout.MftCluster + kMftRecords;
  return layout;
}

std::vector<std::uint64_t> DemoIndexBlockClusters(const DemoLayout& layout) {
  return {layout.DataCluster + kDocumentsIndexBlock, layout.DataCluster + kPhotosIndexBlocks[0],
          layout.DataCluster + kPhotosIndexBlocks[1]};
}

std::vector<DemoFile> DemoFiles() {
  std::vector<DemoFile> files;
  for (const OldFile& file : OldFiles()) {
    files.push_back(DemoFile{std::string(file.Path), OldContents(file.Path)});
  }
  return files;
}

std::vector<std::uint8_t> BuildDemoImage(const DemoLayout& layout) {
  const std::uint64_t mft_cluster = layout.MftCluster;
  const std::uint64_t mirror_cluster = MftMirrorCluster(layout);
  std::vector<std::uint8_t> image(layout.VolumeBytes, 0);
  const std::vector<std::uint8_t> boot = BootSector(layout);
  std::copy(boot.begin(), boot.end(), image.begin());
  std::copy(boot.begin(), boot.end(),
            image.begin() + static_cast<std::ptrdiff_t>(TotalSectors(layout) * kSectorBytes));
  const auto data_cluster = [&layout](std::uint64_t listed) {
    return listed - kListedDataCluster + layout.DataCluster;
  };
  const auto put_cluster = [&image](std::uint64_t cluster, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(),
              image.begin() + static_cast<std::ptrdiff_t>(cluster * kClusterBytes));
  };

  const std::uint64_t formatted = FileTimeFromUtc(2026, 12, 1, 9, 30, 0);
  const std::uint64_t old_time = FileTimeFromUtc(2024, 5, 17, 14, 5, 0);
  auto put_record = [&image, mft_cluster](std::uint64_t index, const MftRecordBuilder& record) {
    record.WriteTo(image, static_cast<std::size_t>(mft_cluster * kClusterBytes + index * 1024));
  };
  auto put_mirror = [&image, mirror_cluster](std::uint64_t index, const MftRecordBuilder& record) {
    record.WriteTo(image, static_cast<std::size_t>(mirror_cluster * kClusterBytes + index * 1024));
  };

  // The new file of a volume used after the format: its runs over old files'
  // clusters, and its bytes written there.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> new_file_runs = {
      {data_cluster(65), 1}, {data_cluster(80), 2}, {data_cluster(90), 2}};
  // The new file system's cluster bitmap.
  std::vector<std::uint8_t> bitmap(BitmapClusters(layout) * kClusterBytes, 0);
  SetBits(bitmap, 0, 1);  // $Boot
  SetBits(bitmap, mft_cluster, kMftRecords * 1024 / kClusterBytes);
  SetBits(bitmap, mirror_cluster, 1);
  SetBits(bitmap, BitmapCluster(layout), BitmapClusters(layout));
  if (layout.UsedAfterFormat) {
    for (const auto& [start, count] : new_file_runs) {
      SetBits(bitmap, start, count);
    }
  }
  put_cluster(BitmapCluster(layout), bitmap);

  // Every record slot of the MFT holds a record: the new system's, an empty
  // one, or one of the old tree.
  for (std::uint32_t n = 0; n < kMftRecords; ++n) {
    if (n < kNewSystemRecords) {
      put_record(n, NewSystemRecord(layout, n, formatted));
      if (n < 4) {
        put_mirror(n, NewSystemRecord(layout, n, formatted));
      }
    } else if (n < RecordsInUse(layout)) {
      MftRecordBuilder record;
      record.RecordNumber(n)
          .StandardInformation(formatted)
          .FileName(kRootRecord, kDemoNewFileName)
          .NonResidentData(static_cast<std::int64_t>(5 * kClusterBytes),
                           MappingPairs(new_file_runs))
          .EndMarker();
      put_record(n, record);
    } else {
      MftRecordBuilder empty;
      empty.RecordNumber(n).SetU16(22, 0).EndMarker();  // not in use
      put_record(n, empty);
    }
  }
  for (const OldFolder& folder : kOldFolders) {
    MftRecordBuilder record;
    record.RecordNumber(folder.Record)
        .StandardInformation(old_time)
        .FileName(folder.Parent, folder.Name)
        .IndexRoot();
    // Two folders outgrew their record: their entries lie in index blocks.
    if (folder.Record == kDocumentsRecord) {
      const std::uint64_t block = layout.DataCluster + kDocumentsIndexBlock;
      record.IndexAllocation(MappingPairs({{block, 1}}), 1, kClusterBytes);
      put_cluster(block, IndexBlock(0));
    } else if (folder.Record == kPhotosRecord) {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
      std::uint64_t vcn = 0;
      for (const std::uint64_t block : kPhotosIndexBlocks) {
        runs.emplace_back(layout.DataCluster + block, 1);
        put_cluster(layout.DataCluster + block, IndexBlock(vcn++));
      }
      record.IndexAllocation(MappingPairs(runs), vcn, kClusterBytes);
    }
    record.EndMarker();
    put_record(folder.Record, record);
  }
  std::uint32_t number = kFirstOldRecord + static_cast<std::uint32_t>(kOldFolders.size());
  for (const OldFile& file : OldFiles()) {
    const std::vector<std::uint8_t> contents = OldContents(file.Path);
    MftRecordBuilder record;
    record.RecordNumber(number).StandardInformation(old_time).FileName(file.Parent, file.Name);
    if (file.Runs.empty()) {
      record.ResidentData(contents);
    } else {
      std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
      for (const auto& [start, count] : file.Runs) {
        runs.emplace_back(data_cluster(start), count);
      }
      record.NonResidentData(static_cast<std::int64_t>(contents.size()), MappingPairs(runs));
      std::size_t written = 0;
      for (const auto& [start, count] : runs) {
        const std::size_t room = static_cast<std::size_t>(count * kClusterBytes);
        const std::size_t piece = std::min(room, contents.size() - written);
        std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(written), piece,
                    image.begin() + static_cast<std::ptrdiff_t>(start * kClusterBytes));
        written += piece;
      }
    }
    record.EndMarker();
    put_record(number, record);
    ++number;
  }
  if (layout.UsedAfterFormat) {
    // The new file's bytes over the old files' in the clusters it took.
    std::vector<std::uint8_t> video(kClusterBytes, 0);
    for (const auto& [start, count] : new_file_runs) {
      for (std::uint64_t c = start; c < start + count; ++c) {
        for (std::size_t i = 0; i < video.size(); ++i) {
          video[i] = static_cast<std::uint8_t>((c * 131 + i * 13) ^ 0x5A);
        }
        put_cluster(c, video);
      }
    }
  }
  return image;
}

}  // namespace kelvara::demo
