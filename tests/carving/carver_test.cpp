// The carver over small images: each kind's end found exactly, damaged and
// cut files not offered, claimed clusters never carved, bad volumes bounded.

#include "engine/carving/carver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/carving/claimed_clusters.h"
#include "engine/today/file_state.h"
#include "tests/carving/samples.h"

namespace kelvara::carving_tests {
namespace {

using engine::carving::CarvedFile;
using engine::carving::CarveFreeClusters;
using engine::carving::ClaimedClusters;
using engine::carving::FreeExtent;
using engine::carving::MemorySource;

constexpr std::int64_t kCluster = 4096;

// An image of clusters clusters filled with filler, sample written at cluster at.
Bytes Image(std::int64_t clusters, const Bytes& sample, std::int64_t at, bool random_filler) {
  Bytes image(static_cast<std::size_t>(clusters * kCluster), 0);
  if (random_filler) {
    std::mt19937 random(42);
    for (auto& b : image) {
      b = static_cast<std::uint8_t>(random());
    }
  }
  std::copy(sample.begin(), sample.end(), image.begin() + at * kCluster);
  // The slack after a file's end holds zeros, as a file system leaves it.
  const std::int64_t end = at * kCluster + static_cast<std::int64_t>(sample.size());
  std::fill(image.begin() + end, image.begin() + (end + kCluster - 1) / kCluster * kCluster, 0);
  return image;
}

std::vector<CarvedFile> Carve(const Bytes& image, const ClaimedClusters* claimed = nullptr) {
  MemorySource source(image);
  const ClaimedClusters none(static_cast<std::int64_t>(image.size()) / kCluster);
  return CarveFreeClusters(source, claimed != nullptr ? *claimed : none, kCluster);
}

struct KindCase {
  const char* Name;
  Bytes File;
  const char* Extension;
};

std::vector<KindCase> Kinds() {
  return {
      {"jpeg with thumbnail", Jpeg(20000, 1), "jpg"},
      {"png", Png(9000, 2), "png"},
      {"gif", Gif(3000, 3), "gif"},
      {"bmp", Bmp(50, 40, 4), "bmp"},
      {"pdf with update", Pdf(6000, true), "pdf"},
      {"zip", Zip({{"a.txt", Noise(5000, 1)}, {"b/c.bin", Noise(7000, 2)}}), "zip"},
      {"docx", Zip({{"[Content_Types].xml", Noise(300, 1)}, {"word/document.xml", Noise(9000, 2)}}),
       "docx"},
      {"odt",
       Zip({{"mimetype",
             [] {
               Bytes b;
               Put(b, "application/vnd.oasis.opendocument.text");
               return b;
             }()},
            {"content.xml", Noise(6000, 3)}}),
       "odt"},
      {"jar", Zip({{"META-INF/MANIFEST.MF", Noise(100, 1)}, {"A.class", Noise(5000, 4)}}), "jar"},
      {"gzip", Gzip(Noise(50000, 7)), "gz"},
      {"sqlite", Sqlite(4096, 5), "sqlite"},
      {"wav", Wav(10001), "wav"},
      {"7z", SevenZip(9000), "7z"},
      {"mp4", Mp4(12000), "mp4"},
      {"ogg", Ogg(6, 7), "ogg"},
      {"mp3", Mp3(40), "mp3"},
      {"tiff", Tiff(6000), "tif"},
  };
}

TEST(CarverKinds, EachKindIsCarvedToItsExactEnd) {
  for (const bool random_filler : {false, true}) {
    for (const KindCase& kind : Kinds()) {
      SCOPED_TRACE(std::string(kind.Name) + (random_filler ? " in random bytes" : " in zeros"));
      const Bytes image = Image(64, kind.File, 3, random_filler);
      const std::vector<CarvedFile> files = Carve(image);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].Offset, 3 * kCluster);
      EXPECT_EQ(files[0].Length, static_cast<std::int64_t>(kind.File.size()));
      EXPECT_EQ(files[0].Extension, kind.Extension);
      EXPECT_FALSE(files[0].EndUnknown);
    }
  }
}

TEST(CarverKinds, NamesAndFoldersFollowTheKind) {
  const std::vector<CarvedFile> files = Carve(Image(64, Jpeg(5000, 1), 0x21, false));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(CarvedFileName(files[0]), "f00000108.jpg");
  EXPECT_EQ(engine::carving::CategoryName(files[0].Category), "Pictures");
  const std::vector<CarvedFile> docx =
      Carve(Image(64, Zip({{"word/document.xml", Noise(900, 2)}}), 1, false));
  ASSERT_EQ(docx.size(), 1u);
  EXPECT_EQ(engine::carving::CategoryName(docx[0].Category), "Documents");
}

// Each kind damaged where its structure check looks: nothing is offered.
TEST(CarverKinds, DamagedOrCutFilesAreNotOffered) {
  for (const KindCase& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    // Cut at the image's end, halfway through the file.
    const std::size_t half = kind.File.size() / 2;
    Bytes image(static_cast<std::size_t>(8 * kCluster) + half, 0);
    std::copy(kind.File.begin(), kind.File.begin() + static_cast<std::ptrdiff_t>(half),
              image.begin() + 8 * kCluster);
    EXPECT_TRUE(Carve(image).empty());
  }
  // A PNG chunk's CRC, one byte off.
  Bytes png = Png(9000, 2);
  png[40] ^= 1;
  EXPECT_TRUE(Carve(Image(64, png, 3, false)).empty());
  // A ZIP whose directory names another member than the local header.
  Bytes zip = Zip({{"a.txt", Noise(5000, 1)}});
  zip[30] = 'x';
  EXPECT_TRUE(Carve(Image(64, zip, 3, false)).empty());
  // A gzip stream with its CRC damaged.
  Bytes gz = Gzip(Noise(5000, 7));
  gz[gz.size() - 6] ^= 1;
  EXPECT_TRUE(Carve(Image(64, gz, 3, false)).empty());
  // A JPEG with no frame before its scan.
  Bytes jpeg{0xFF, 0xD8};
  JpegSegment(jpeg, 0xDA, {1, 1, 0, 0, 63, 0});
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  EXPECT_TRUE(Carve(Image(64, jpeg, 3, false)).empty());
}

TEST(CarverKinds, AZipBombsDirectoryIsRefused) {
  std::vector<ZipMember> members;
  for (int i = 0; i < 2000; ++i) {
    members.push_back({"m" + std::to_string(i), Bytes(1, 0x41)});
  }
  EXPECT_TRUE(Carve(Image(256, Zip(members, /*bomb=*/true), 2, false)).empty());
  EXPECT_EQ(Carve(Image(256, Zip(members), 2, false)).size(), 1u);
}

TEST(CarverVolumes, RandomBytesAndZerosOfferNothing) {
  Bytes random_image(static_cast<std::size_t>(2048 * kCluster));
  std::mt19937 random(7);
  for (auto& b : random_image) {
    b = static_cast<std::uint8_t>(random());
  }
  // Random bytes that happen to start as each kind, in turn, at many clusters.
  const auto signatures = engine::carving::Signatures();
  std::size_t kind = 0;
  for (std::size_t c = 0; c < random_image.size(); c += 3 * kCluster) {
    const engine::carving::Signature& signature = signatures[kind++ % signatures.size()];
    std::copy(signature.Magic.begin(), signature.Magic.end(),
              random_image.begin() + static_cast<std::ptrdiff_t>(c + signature.MagicOffset));
  }
  EXPECT_TRUE(Carve(random_image).empty());
  EXPECT_TRUE(Carve(Bytes(static_cast<std::size_t>(2048 * kCluster), 0)).empty());
}

TEST(CarverVolumes, FilesAfterOneAnotherAreEachCarvedAndNothingInsideThem) {
  // A ZIP that stores a whole PNG: the PNG inside is not carved on its own.
  const Bytes inner = Png(9000, 8);
  const Bytes zip = Zip({{"inner.png", inner}, {"z.bin", Noise(4000, 9)}});
  Bytes image = Image(128, zip, 1, false);
  const Bytes jpeg = Jpeg(30000, 3);
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 40 * kCluster);
  const std::vector<CarvedFile> files = Carve(image);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Extension, "zip");
  EXPECT_EQ(files[1].Offset, 40 * kCluster);
  EXPECT_EQ(files[1].Length, static_cast<std::int64_t>(jpeg.size()));
}

TEST(CarverVolumes, ClaimedClustersAreNeverCarved) {
  const Bytes png = Png(20000, 2);  // five clusters
  const Bytes image = Image(64, png, 10, false);
  ClaimedClusters whole(64);
  whole.Claim(10, 5);
  EXPECT_TRUE(Carve(image, &whole).empty());
  // A claimed cluster in the middle of the file cuts it: not offered.
  ClaimedClusters middle(64);
  middle.Claim(12, 1);
  EXPECT_TRUE(Carve(image, &middle).empty());
  // Claimed clusters before and after leave it whole.
  ClaimedClusters around(64);
  around.Claim(0, 10);
  around.Claim(15, 49);
  EXPECT_EQ(Carve(image, &around).size(), 1u);
}

TEST(ClaimedClusters, FreeExtentsAcrossWordEdges) {
  ClaimedClusters claimed(200);
  claimed.Claim(3, 60);    // 3..62
  claimed.Claim(64, 70);   // 64..133
  claimed.Claim(190, 50);  // cut to the volume
  claimed.Claim(-5, 3);    // nothing
  EXPECT_EQ(claimed.FreeExtents(), (std::vector<FreeExtent>{{0, 3}, {63, 1}, {134, 56}}));
  EXPECT_TRUE(claimed.IsClaimed(133));
  EXPECT_FALSE(claimed.IsClaimed(134));
  EXPECT_EQ(ClaimedClusters(130).FreeExtents(), (std::vector<FreeExtent>{{0, 130}}));
}

}  // namespace
}  // namespace kelvara::carving_tests

namespace kelvara::carving_tests {
namespace {

// A carved file is told apart by the offset its states give it: below 0,
// never a record's, and gone with the next scan's reset.
TEST(CarvedStates, EachCarvedFileHasItsRunAndState) {
  engine::FileStates states;
  states.Reset(1024);
  const std::int64_t whole = states.AddCarved({8192, 5000, false});
  const std::int64_t cut = states.AddCarved({65536, 70000, true});
  EXPECT_EQ(whole, -1);
  EXPECT_EQ(cut, -2);
  EXPECT_EQ(states.CarvedAt(whole)->Offset, 8192);
  EXPECT_EQ(states.Of(whole).State, engine::FileState::Carved);
  EXPECT_EQ(states.Of(cut).State, engine::FileState::CarvedEndUnknown);
  EXPECT_EQ(engine::FileConditionText(states.Of(cut)), "carved, end unknown");
  EXPECT_EQ(states.LifeOf(whole), engine::FileLife::Deleted);
  EXPECT_EQ(states.CarvedAt(-3), nullptr);
  EXPECT_EQ(states.CarvedAt(0), nullptr);
  EXPECT_EQ(states.Of(0).State, engine::FileState::Unknown);
  states.Reset(1024);
  EXPECT_EQ(states.CarvedAt(whole), nullptr);
  EXPECT_EQ(states.Of(whole).State, engine::FileState::Unknown);
}

}  // namespace
}  // namespace kelvara::carving_tests
