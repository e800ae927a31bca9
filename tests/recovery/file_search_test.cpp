// Finding and choosing files in the file list: the name pattern, the filters,
// the flat list of every folder, sorting, the checked rows' totals, "check all
// shown", and a search's rows restored each from its own folder.

#include "recovery/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/catalog_entry.h"
#include "engine/catalog/find_catalog.h"
#include "platform/size_text.h"
#include "recovery/file_list.h"
#include "recovery/restore_commands.h"
#include "tests/recovery/restore_fixture.h"

namespace kelvara::recovery {
namespace {

using Strings = std::vector<std::string>;

struct PatternCase {
  const char* Pattern;
  const char* Name;
  bool Matches;
};

// A wildcard anchors the pattern at both ends, so "a?c*" refuses "xabc" although "abc" lies inside
// it, while a plain "port.d" may start anywhere. "*a" against "banana" is the case for retrying:
// the first "a" after the star is not the last character, so a matcher that settled for it would
// wrongly fail.
TEST(NamePattern, MatchesAsTyped) {
  const PatternCase cases[] = {
      // Without wildcards: anywhere in the name, letter case aside.
      {"rep", "Report.doc", true},
      {"REP", "my report", true},
      {"port.d", "Report.doc", true},
      {"reports", "Report.doc", false},
      // With them: the whole name.
      {"*.jpg", "IMG_1.JPG", true},
      {"*.jpg", "IMG_1.JPG.txt", false},
      {"*.JPG", "a.jpeg", false},
      {"a?c*", "abc.txt", true},
      {"a?c*", "ABC", true},
      {"a?c*", "ac.txt", false},
      {"a?c*", "xabc", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"*a", "banana", true},
      {"*", "anything", true},
      {"**", "x", true},
      // "?" takes one character, however many bytes it is in UTF-8.
      {"a?c", "aéc", true},
      {"a??c", "aéc", false},
      {"?", "日", true},
      // Letters beyond ASCII fold as the catalogue folds them.
      {"été", "RÉSUMÉ ÉTÉ.doc", true},
      {"ÉTÉ", "été.txt", true},
      {"привет", "ПРИВЕТ.txt", true},
      {"*.ΑΒΓ", "x.αβγ", true},
      // Characters no name holds match nothing, and brackets are plain.
      {"a/b", "a_b", false},
      {"x\\y", "x_y", false},
      {"[abc]", "a", false},
      {"[abc]", "x[abc]y", true},
      // Empty: every name.
      {"", "anything", true},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the message gives
  // both strings because several cases share a pattern.
  for (const PatternCase& c : cases) {
    EXPECT_EQ(NamePattern(c.Pattern).Matches(c.Name), c.Matches)
        << "\"" << c.Pattern << "\" against \"" << c.Name << "\"";
  }
}

// Only what follows the last dot counts: "x.jpg.zip" is an archive, not a picture. "g.jpgx" and
// "i.jp" rule out a match by prefix in either direction, and ".png" shows that nothing need stand
// before the dot.
TEST(FileKinds, ByTheLastExtensionLetterCaseAside) {
  const std::pair<const char*, FileKind> cases[] = {
      {"a.JPG", FileKind::Pictures},      {"b.docx", FileKind::Documents},
      {"c.Mp3", FileKind::Audio},         {"d.mkv", FileKind::Video},
      {"e.7z", FileKind::Archives},       {"x.jpg.zip", FileKind::Archives},
      {"f.exe", FileKind::Other},         {"noext", FileKind::Other},
      {"name.", FileKind::Other},         {"g.jpgx", FileKind::Other},
      {"h.verylongext", FileKind::Other}, {".png", FileKind::Pictures},
      {"i.jp", FileKind::Other},          {"j.MPEG", FileKind::Video},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(KindOfName(name), kind) << name;
  }
  // The table names each extension once, in lower case, with its dot.
  for (const KindExtension& line : KindExtensions()) {
    EXPECT_EQ(line.Extension.front(), '.');
    // An extension listed under two kinds would have to fail for one of them, since KindOfName
    // gives one answer for a name.
    EXPECT_EQ(KindOfName(std::string("x") + std::string(line.Extension)), line.Kind)
        << line.Extension;
  }
}

// The unit is chosen after rounding to one decimal: 999949 gives 999.9 KB, but 999950 would round
// to 1000.0 KB and so becomes 1.0 MB. TB is the largest unit, so the greatest 64-bit value keeps
// seven digits before the point instead of moving on to another unit.
TEST(SizeText, DecimalUnitsAndExactBytes) {
  const std::pair<std::int64_t, const char*> decimal[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {512, "512 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 KB"},
      {1234, "1.2 KB"},
      {999949, "999.9 KB"},
      {999950, "1.0 MB"},
      {10485760, "10.5 MB"},
      {3100000000, "3.1 GB"},
      {2500000000000, "2.5 TB"},
      {-5, "-5 bytes"},
      {9223372036854775807, "9223372.0 TB"},
  };
  for (const auto& [bytes, text] : decimal) {
    EXPECT_EQ(platform::DecimalSizeText(bytes), text) << bytes;
  }
  EXPECT_EQ(platform::ExactBytesText(10485760), "10,485,760 bytes");
  EXPECT_EQ(platform::ExactBytesText(1), "1 byte");
  EXPECT_EQ(platform::ExactBytesText(999), "999 bytes");
  // Digits are grouped from the right and the sign is left out of the count, so 1234567 splits as
  // 1, 234, 567 with the minus in front.
  EXPECT_EQ(platform::GroupedNumber(-1234567, "."), "-1.234.567");
  // The order is singular, plural, decimal mark, grouping mark. Swapping the last two would still
  // compile and turn 10,5 MB into 10.5 MB.
  const platform::SizeWords german{"Byte", "Bytes", ",", "."};
  EXPECT_EQ(platform::DecimalSizeText(10485760, german), "10,5 MB");
  EXPECT_EQ(platform::ExactBytesText(10485760, german), "10.485.760 Bytes");
  // Typed sizes use the same decimal units, and a number without a unit means bytes. Fractions
  // round to a whole byte: 1.2346 kb is 1234.6 bytes and gives 1235. Values past the signed 64-bit
  // range are refused, not clamped: 9223372036854775808 is one too many, and 10000000 TB is 10^19
  // bytes against a limit of about 9.22 x 10^18.
  const std::pair<const char*, std::optional<std::int64_t>> typed[] = {
      {"512", 512},
      {" 10.5 MB ", 10500000},
      {"10,5 mb", std::nullopt},  // "," is no decimal point in English
      {"1.2346 kb", 1235},
      {"3 GB", 3000000000},
      {"7 bytes", 7},
      {"7B", 7},
      {"2 TB", 2000000000000},
      {"", std::nullopt},
      {"MB", std::nullopt},
      {"5 XB", std::nullopt},
      {"1.", std::nullopt},
      {"-5", std::nullopt},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", std::nullopt},
      {"10000000 TB", std::nullopt},
  };
  for (const auto& [text, bytes] : typed) {
    EXPECT_EQ(platform::ParseSizeText(text), bytes) << text;
  }
  // The text refused above with the default words parses with the German ones, so a size must be
  // read with the same words it was shown with.
  EXPECT_EQ(platform::ParseSizeText("10,5 MB", german), 10500000);
  // The count alone picks the template: 1 takes the first, 1234 the second. %1 receives the
  // grouped count and %2 the decimal size.
  EXPECT_EQ(CheckedTotalsText("%1 file, %2 checked", "%1 files, %2 checked", 1234, 3100000000),
            "1,234 files, 3.1 GB checked");
  EXPECT_EQ(CheckedTotalsText("%1 file, %2 checked", "%1 files, %2 checked", 1, 5),
            "1 file, 5 bytes checked");
}

// Three answers are kept apart: in use (false), deleted (true) and not readable as a record
// (nullopt). A caller must not take nullopt for "not deleted".
TEST(RecordDeleted, ReadsTheInUseFlagWithinTheImage) {
  std::vector<std::uint8_t> image(4096, 0);
  // Writes only the start of the signature and the low byte of the flags at offset 22, whose
  // lowest bit means in use. The rest of the record stays zero.
  const auto record = [&image](std::size_t offset, std::uint16_t flags) {
    image[offset] = 'F';
    image[offset + 1] = 'I';
    image[offset + 22] = static_cast<std::uint8_t>(flags);
  };
  record(1024, 0x0001);         // in use
  record(2048, 0x0000);         // deleted
  // The offset is 4072, so the flag byte lands at 4094, still inside the 4096-byte image. The
  // record must be refused all the same, because the header as a whole does not fit.
  record(3072 + 1000, 0x0000);  // its header runs past the image's end
  EXPECT_EQ(RecordDeleted(image, 1024), std::optional<bool>(false));
  EXPECT_EQ(RecordDeleted(image, 2048), std::optional<bool>(true));
  EXPECT_EQ(RecordDeleted(image, 3072), std::nullopt);  // no signature
  EXPECT_EQ(RecordDeleted(image, 3072 + 1000), std::nullopt);
  EXPECT_EQ(RecordDeleted(image, 0), std::nullopt);
  // A negative offset, one far past the end (1048576 against 4096 bytes) and an empty image must
  // all be turned down before any byte is read.
  EXPECT_EQ(RecordDeleted(image, -1024), std::nullopt);
  EXPECT_EQ(RecordDeleted(image, 1 << 20), std::nullopt);
  EXPECT_EQ(RecordDeleted({}, 1024), std::nullopt);
}

// A file time counts 100-nanosecond steps from 1601, so Unix second 0 is already a large number.
// Seconds before 1601 clamp to 0, and seconds too large to be multiplied by 10,000,000 clamp to
// kLargestFileTime instead of wrapping round to a small bound.
TEST(FileTimeBounds, FromUnixSeconds) {
  EXPECT_EQ(FileTimeOfUnixSeconds(0), 116444736000000000ULL);
  EXPECT_EQ(engine::FileTimeToUnixSeconds(FileTimeOfUnixSeconds(1767225600)), 1767225600);
  EXPECT_EQ(FileTimeOfUnixSeconds(-20000000000), 0U);
  EXPECT_EQ(FileTimeOfUnixSeconds(std::numeric_limits<std::int64_t>::max()),
            engine::kLargestFileTime);
}

// A catalogue of found files in three folders, with record offsets 1024 x n,
// and an MFT image in which the records of odd n are deleted.
class FileSearch : public ::testing::Test {
 protected:
  // One day in file time units: 86400 seconds x 10,000,000.
  static constexpr std::uint64_t kDay = 864000000000ULL;
  // The base that Add counts days from. The date filter tests build their bounds from the same
  // base, so only the distance in days matters to them.
  static constexpr std::uint64_t kJan2026 = 134115840000000000ULL;

  // The tests below rely on these exact values and on their order. Report.doc, photo.JPG and
  // été.png share the size 5000 to provide ties for sorting, and each of the six added files has
  // its own creation day, 0 to 5.
  FileSearch() {
    Add("C:\\Docs\\", "Report.doc", 1, 5000, 0);
    Add("C:\\Docs\\", "notes.txt", 2, 120, 1);
    Add("C:\\Docs\\Old\\", "report 2019.pdf", 3, 2000000, 2);
    Add("C:\\Docs\\Old\\", "photo.JPG", 4, 5000, 3);
    Add("C:\\Pics\\", "IMG_1.jpg", 5, 3000000, 4);
    Add("C:\\Pics\\", "été.png", 6, 5000, 5);
    // This entry is stored as text: record offset 7168 (1024 x 7), size 42, then the date. It is
    // the seventh file, and the one without a creation time to filter or sort by.
    catalog_.WriteString("C:\\Pics\\", "from text.jpg", "7168#42#01.01.2026 10:00:00");
    // Eight slots of 1024 bytes. Slot 0 stays zero and so carries no signature; the loop fills
    // slots 1 to 7.
    image_.resize(1024 * 8, 0);
    for (std::size_t n = 1; n <= 7; ++n) {
      image_[1024 * n] = 'F';
      image_[1024 * n + 1] = 'I';
      image_[1024 * n + 22] = n % 2 == 1 ? 0 : 1;
    }
    states_.Reset(1024);
    // Records 4, 6 and 7 get no state on purpose: they are the files that StateChoice::Unknown has
    // to find.
    states_.Set(1024 * 1, {engine::FileState::Intact, 0});
    states_.Set(1024 * 2, {engine::FileState::PartlyOverwritten, 40});
    states_.Set(1024 * 3, {engine::FileState::Overwritten, 0});
    states_.Set(1024 * 5, {engine::FileState::Intact, 0});
    // The list is handed addresses, so what a test changes in states_ afterwards, as with SetLife,
    // shows up in the next filter.
    list_.SetRecordFacts(&states_, &image_);
    list_.Fill(catalog_, "C:\\Docs\\");
  }

  // ASSERT_TRUE compiles only in a function returning void, so the check stands here and not in
  // the constructor.
  void Add(const char* section, const char* name, std::int64_t record, std::int64_t size,
           std::uint64_t day) {
    engine::CatalogEntry entry;
    entry.RecordOffset = 1024 * record;
    entry.Size = size;
    entry.Created = kJan2026 + day * kDay;
    ASSERT_TRUE(catalog_.AddEntry(catalog_.FindOrAddSection(section), name, entry));
  }

  // Captions are collected in row order, so comparing the result checks the order of the rows as
  // well as which ones are shown.
  Strings Shown() const {
    Strings names;
    for (std::size_t i = 0; i < list_.RowCount(); ++i) {
      names.emplace_back(list_.Caption(i));
    }
    return names;
  }
  // The filter stays set on list_ after the call, and the checks that follow in a test look at
  // that filtered list.
  Strings ShownWith(const FileFilter& filter) {
    list_.SetFilter(filter);
    return Shown();
  }
  static FileFilter Search(const char* text) {
    FileFilter filter;
    filter.Search = text;
    return filter;
  }

  // list_ is declared last and therefore destroyed first, so the catalogue, image and states it
  // refers to outlive it. Keep that order.
  engine::FindCatalog catalog_;
  std::vector<std::uint8_t> image_;
  engine::FileStates states_;
  FileList list_;
};

TEST_F(FileSearch, WithoutSearchOrFilterTheFolderIsShownAsBefore) {
  EXPECT_FALSE(list_.IsFlat());
  EXPECT_EQ(Shown(), (Strings{"Report.doc", "notes.txt"}));
  EXPECT_EQ(list_.SizeText(0), "5000");
  EXPECT_EQ(list_.Section(1), "C:\\Docs\\");
  list_.SetChecked(1, true);
  list_.SetFilter({});  // nothing set: the folder stays, and its marks
  EXPECT_FALSE(list_.IsFlat());
  EXPECT_TRUE(list_.Checked(1));
  // Only row 1 is checked, yet it is found at index 1: RestoreRows keeps the row positions and
  // does not pack the checked rows together. In a plain folder view the section is empty; rows of
  // a search carry their own.
  EXPECT_EQ(list_.RestoreRows()[1].Section, "");
}

TEST_F(FileSearch, ASearchListsTheFilesOfEveryFolderWithTheirFolders) {
  EXPECT_EQ(ShownWith(Search("rep")), (Strings{"Report.doc", "report 2019.pdf"}));
  EXPECT_TRUE(list_.IsFlat());
  EXPECT_EQ(list_.Section(0), "C:\\Docs\\");
  EXPECT_EQ(list_.Section(1), "C:\\Docs\\Old\\");
  EXPECT_EQ(ShownWith(Search("*.jpg")), (Strings{"photo.JPG", "IMG_1.jpg", "from text.jpg"}));
  EXPECT_EQ(list_.Section(2), "C:\\Pics\\");
  EXPECT_EQ(list_.CreatedText(2), "01.01.2026 10:00:00");
  EXPECT_EQ(ShownWith(Search("ÉTÉ")), (Strings{"été.png"}));
  // No match, characters no name holds: an empty flat list.
  EXPECT_EQ(ShownWith(Search("zzz")), Strings{});
  // A search without matches must remain a flat list. Falling back to the folder would show files
  // that do not match.
  EXPECT_TRUE(list_.IsFlat());
  EXPECT_TRUE(list_.Empty());
  EXPECT_EQ(ShownWith(Search("<>|")), Strings{});
  list_.SetAllChecked(true);  // nothing shown: nothing happens
  EXPECT_EQ(list_.CheckedCount(), 0U);
}

// Each step adds a condition to the same filter object, so a file has to pass all that were set
// before. Among the pictures, the minimum drops from text.jpg (42 bytes), the equal maximum drops
// IMG_1.jpg (3000000), and the pattern then drops photo.JPG.
TEST_F(FileSearch, FiltersCombineWithEachOtherAndTheSearch) {
  FileFilter filter;
  filter.Kind = FileKind::Pictures;
  EXPECT_EQ(ShownWith(filter), (Strings{"photo.JPG", "IMG_1.jpg", "été.png", "from text.jpg"}));
  filter.MinSize = 5000;  // inclusive
  EXPECT_EQ(ShownWith(filter), (Strings{"photo.JPG", "IMG_1.jpg", "été.png"}));
  filter.MaxSize = 5000;
  EXPECT_EQ(ShownWith(filter), (Strings{"photo.JPG", "été.png"}));
  filter.Search = "*.png";
  EXPECT_EQ(ShownWith(filter), (Strings{"été.png"}));

  FileFilter dates;
  dates.CreatedFrom = kJan2026 + 1 * kDay;
  // Both date bounds are inclusive: days 1 and 3 themselves belong to the result, which gives the
  // files of days 1, 2 and 3.
  dates.CreatedTo = kJan2026 + 3 * kDay;
  // The line read from text has no creation time: it passes no date bound.
  EXPECT_EQ(ShownWith(dates), (Strings{"notes.txt", "report 2019.pdf", "photo.JPG"}));
  dates.CreatedTo.reset();
  // Without the upper bound days 1 to 5 pass. Report.doc, on day 0, is still too early.
  EXPECT_EQ(ShownWith(dates).size(), 5U);

  FileFilter state;
  // Damaged covers both PartlyOverwritten (record 2) and Overwritten (record 3).
  state.State = StateChoice::Damaged;
  EXPECT_EQ(ShownWith(state), (Strings{"notes.txt", "report 2019.pdf"}));
  state.State = StateChoice::Intact;
  EXPECT_EQ(ShownWith(state), (Strings{"Report.doc", "IMG_1.jpg"}));
  state.State = StateChoice::Unknown;
  EXPECT_EQ(ShownWith(state), (Strings{"photo.JPG", "été.png", "from text.jpg"}));

  FileFilter deleted;
  // No life has been set here, so the answer comes from the in-use flags in the image: records 1,
  // 3, 5 and 7 are deleted.
  deleted.Deleted = DeletedChoice::Deleted;
  EXPECT_EQ(ShownWith(deleted),
            (Strings{"Report.doc", "report 2019.pdf", "IMG_1.jpg", "from text.jpg"}));
  deleted.Deleted = DeletedChoice::NotDeleted;
  EXPECT_EQ(ShownWith(deleted), (Strings{"notes.txt", "photo.JPG", "été.png"}));

  // Bounds that exclude everything: an empty list, never a fault.
  FileFilter none;
  none.MinSize = 10;
  none.MaxSize = 5;
  EXPECT_EQ(ShownWith(none), Strings{});
}

// Once the scan decided the files' lives, the life filter reads them, not
// the records' in-use flags (on a formatted volume an old file's record says
// in use, yet the file is deleted); a file of unknown life passes none.
TEST_F(FileSearch, TheLifeFilterReadsTheLivesTheScanDecided) {
  states_.SetLife(1024 * 1, engine::FileLife::Deleted);
  states_.SetLife(1024 * 2, engine::FileLife::Deleted);  // its record says in use
  states_.SetLife(1024 * 3, engine::FileLife::New);
  states_.SetLife(1024 * 4, engine::FileLife::Live);
  states_.SetLife(1024 * 5, engine::FileLife::Unknown);
  FileFilter life;
  life.Deleted = DeletedChoice::Deleted;
  EXPECT_EQ(ShownWith(life), (Strings{"Report.doc", "notes.txt"}));
  life.Deleted = DeletedChoice::NotDeleted;
  EXPECT_EQ(ShownWith(life), (Strings{"photo.JPG"}));
  life.Deleted = DeletedChoice::New;
  EXPECT_EQ(ShownWith(life), (Strings{"report 2019.pdf"}));
  EXPECT_EQ(list_.LifeOf(0), engine::FileLife::New);
}

// Without facts nothing can be shown to be deleted, so that filter matches no file, while the
// Unknown state matches all seven.
TEST_F(FileSearch, WithoutRecordFactsStateIsUnknownAndNoRecordIsRead) {
  FileList bare;
  bare.Fill(catalog_, "C:\\Docs\\");
  FileFilter filter;
  filter.Deleted = DeletedChoice::Deleted;
  bare.SetFilter(filter);
  EXPECT_TRUE(bare.Empty());
  // Clears the Deleted choice first; left in place, it would combine with the state filter and
  // keep the list empty.
  filter = {};
  filter.State = StateChoice::Unknown;
  bare.SetFilter(filter);
  EXPECT_EQ(bare.RowCount(), 7U);
  EXPECT_EQ(bare.StateOf(0), std::nullopt);
}

// The folder and the flat list are two sources, and crossing between them in either direction
// clears the marks. Changing one search into another keeps the source, so marks survive even on
// rows that are hidden for a while.
TEST_F(FileSearch, MarksStayWhileTheSearchNarrowsAndStartAfreshOnANewSource) {
  list_.SetChecked(0, true);  // in the folder
  list_.SetFilter(Search("r"));
  EXPECT_EQ(list_.CheckedCount(), 0U);  // a new source: unchecked
  // "r": Report.doc, report 2019.pdf, from text.jpg.
  ASSERT_EQ(Shown(), (Strings{"Report.doc", "report 2019.pdf", "from text.jpg"}));
  list_.SetChecked(1, true);
  list_.SetChecked(2, true);
  EXPECT_EQ(list_.CheckedCount(), 2U);
  // 2000000 bytes for report 2019.pdf plus 42 for from text.jpg. The totals are unchanged by the
  // narrower search below, since hidden rows still count.
  EXPECT_EQ(list_.CheckedBytes(), 2000042);
  list_.SetFilter(Search("report 2"));  // narrowed: one checked row hidden
  EXPECT_EQ(Shown(), (Strings{"report 2019.pdf"}));
  EXPECT_EQ(list_.CheckedCount(), 2U);
  list_.SetFilter(Search("r"));  // widened again
  EXPECT_TRUE(list_.Checked(2));
  EXPECT_FALSE(list_.Checked(0));
  // Back to the folder: unchecked, as a change of folder leaves it.
  list_.SetFilter({});
  EXPECT_FALSE(list_.IsFlat());
  EXPECT_EQ(Shown(), (Strings{"Report.doc", "notes.txt"}));
  EXPECT_EQ(list_.CheckedCount(), 0U);
  EXPECT_FALSE(list_.Checked(0));
  // Showing a folder ends a search.
  list_.SetFilter(Search("r"));
  // Fill is called while a search is active. It must drop the filter too; otherwise the three
  // files of the new folder would be cut down by the old pattern "r".
  list_.Fill(catalog_, "C:\\Pics\\");
  EXPECT_FALSE(list_.IsFlat());
  EXPECT_FALSE(list_.Filter().Active());
  EXPECT_EQ(list_.RowCount(), 3U);
}

// Totals move only when a mark really changes. Checking row 0 twice adds its 5000 bytes once, and
// SetAllChecked, with row 1 already checked, arrives at 2 rows and not 3.
TEST_F(FileSearch, TotalsFollowEveryMarkWithoutDoubleCounting) {
  list_.SetChecked(0, true);
  list_.SetChecked(0, true);
  EXPECT_EQ(list_.CheckedCount(), 1U);
  EXPECT_EQ(list_.CheckedBytes(), 5000);
  list_.SetChecked(1, true);
  EXPECT_EQ(list_.CheckedBytes(), 5120);
  list_.SetChecked(0, false);
  EXPECT_EQ(list_.CheckedCount(), 1U);
  EXPECT_EQ(list_.CheckedBytes(), 120);
  list_.SetAllChecked(true);
  EXPECT_EQ(list_.CheckedCount(), 2U);
  list_.SetAllChecked(false);
  EXPECT_EQ(list_.CheckedCount(), 0U);
  EXPECT_EQ(list_.CheckedBytes(), 0);
}

TEST_F(FileSearch, CheckAllShownLeavesHiddenRowsAlone) {
  FileFilter pictures;
  pictures.Kind = FileKind::Pictures;
  list_.SetFilter(pictures);
  list_.SetAllChecked(true);
  EXPECT_EQ(list_.CheckedCount(), 4U);
  EXPECT_EQ(list_.CheckedBytes(), 5000 + 3000000 + 5000 + 42);
  FileFilter all;
  // "*" matches every name but still counts as a search, which gives the flat list of all seven
  // files. An empty pattern with no filter would show the folder instead.
  all.Search = "*";
  list_.SetFilter(all);
  ASSERT_EQ(list_.RowCount(), 7U);
  Strings checked;
  for (std::size_t i = 0; i < list_.RowCount(); ++i) {
    if (list_.Checked(i)) {
      checked.emplace_back(list_.Caption(i));
    }
  }
  EXPECT_EQ(checked, (Strings{"photo.JPG", "IMG_1.jpg", "été.png", "from text.jpg"}));
  // The pattern shows three of the four checked pictures, so unchecking all shown leaves one mark
  // and its 5000 bytes.
  list_.SetFilter(Search("*.jpg"));
  list_.SetAllChecked(false);
  EXPECT_EQ(list_.CheckedCount(), 1U);  // été.png, hidden, stays checked
  EXPECT_EQ(list_.CheckedBytes(), 5000);
}

// Descending order is not the ascending list reversed: equal rows keep their disk order both ways.
// Sorting ascending and then flipping the rows would put été.png ahead of Report.doc.
TEST_F(FileSearch, SortsAreStableAndDiskOrderComesBack) {
  FileFilter all;
  all.Search = "*";
  list_.SetFilter(all);
  const Strings disk = Shown();
  list_.Sort(SortColumn::Size, false);
  // Three files of 5000 bytes keep their disk order, ascending and descending.
  EXPECT_EQ(Shown(), (Strings{"from text.jpg", "notes.txt", "Report.doc", "photo.JPG", "été.png",
                              "report 2019.pdf", "IMG_1.jpg"}));
  list_.Sort(SortColumn::Size, true);
  EXPECT_EQ(Shown(), (Strings{"IMG_1.jpg", "report 2019.pdf", "Report.doc", "photo.JPG", "été.png",
                              "notes.txt", "from text.jpg"}));
  list_.Sort(SortColumn::Name, false);  // letter case aside; " " before "."
  EXPECT_EQ(Shown(), (Strings{"from text.jpg", "IMG_1.jpg", "notes.txt", "photo.JPG",
                              "report 2019.pdf", "Report.doc", "été.png"}));
  list_.Sort(SortColumn::Created, false);  // no creation time first
  EXPECT_EQ(Shown().front(), "from text.jpg");
  EXPECT_EQ(Shown()[1], "Report.doc");
  list_.Sort(SortColumn::Folder, true);
  EXPECT_EQ(Shown(), (Strings{"IMG_1.jpg", "été.png", "from text.jpg", "report 2019.pdf",
                              "photo.JPG", "Report.doc", "notes.txt"}));
  // The sort stays through a narrower search, and disk order comes back.
  list_.Sort(SortColumn::Size, true);
  list_.SetFilter(Search("o"));
  EXPECT_EQ(Shown(),
            (Strings{"report 2019.pdf", "Report.doc", "photo.JPG", "notes.txt", "from text.jpg"}));
  list_.SortInDiskOrder();
  EXPECT_EQ(list_.SortedBy(), SortColumn::DiskOrder);
  // The search for "o" is still active, so the full list has to be asked for again before it can
  // be compared with the order saved at the start.
  list_.SetFilter(all);
  EXPECT_EQ(Shown(), disk);
  // Marks follow their rows through a sort.
  ASSERT_EQ(list_.Caption(0), "Report.doc");
  list_.SetChecked(0, true);
  list_.Sort(SortColumn::Name, true);
  // By name descending, été.png comes first and Report.doc moves from row 0 to row 1. Its mark
  // belongs to the file and not to the row number, so row 0 is now unchecked.
  EXPECT_EQ(list_.Caption(1), "Report.doc");
  EXPECT_TRUE(list_.Checked(1));
  EXPECT_FALSE(list_.Checked(0));
}

// No Fill is called after the catalogue changes. The same search repeated must therefore look at
// the catalogue again and not return its earlier, empty result.
TEST_F(FileSearch, TheIndexFollowsTheCatalogueAndListsEachSectionOnce) {
  list_.SetFilter(Search("new"));
  EXPECT_TRUE(list_.Empty());
  catalog_.WriteString("C:\\DOCS\\", "new.txt", "9216#1#01.01.2026 10:00:00");
  list_.SetFilter(Search("new"));
  EXPECT_EQ(Shown(), (Strings{"new.txt"}));
  // C:\DOCS\ is C:\Docs\ to a look-up: its files come once, under the name first stored.
  EXPECT_EQ(list_.Section(0), "C:\\Docs\\");
  list_.SetFilter(Search("*"));
  // Seven files plus new.txt. A section listed once for each spelling would bring its files twice
  // and raise the count above 8.
  EXPECT_EQ(list_.RowCount(), 8U);
  catalog_.Clear();
  list_.SetFilter(Search("*"));
  EXPECT_TRUE(list_.Empty());
}

// A search's checked rows come from many folders: Restore writes each from
// its own section's entry.
class SearchRestore : public testing::RestoreFixture {};

// The folder passed to the restore is C:\C\, and none of the three rows lies there. A restore that
// looked the names up in that folder, not in each row's section, could not find them.
TEST_F(SearchRestore, EachRowIsReadFromItsOwnSection) {
  // Every file gets its own text, so the contents read back tell which folder's entry was used.
  const auto resident = [this](const std::string& text) {
    return AddResident(std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  // The same name in two folders, with different contents.
  session_.Catalog.WriteString("C:\\A\\", "same.txt", Entry(resident("from A")));
  session_.Catalog.WriteString("C:\\B\\", "same.txt", Entry(resident("from B")));
  session_.Catalog.WriteString("C:\\B\\Deep\\", "deep.txt", Entry(resident("deep")));
  session_.Catalog.WriteString("C:\\C\\", "other.bin", Entry(resident("other")));
  FileList list;
  list.Fill(session_.Catalog, "C:\\C\\");
  FileFilter filter;
  filter.Search = "*.txt";
  list.SetFilter(filter);
  ASSERT_EQ(list.RowCount(), 3U);
  list.SetAllChecked(true);
  const std::vector<RestoreRow> rows = list.RestoreRows();
  EXPECT_EQ(rows[1].Section, "C:\\B\\");
  EXPECT_EQ(CountDamagedRows(session_, "C:\\C\\", rows), 0);

  bool busy = false;
  RestoreObserver observer;
  const std::string destination = out_ / "dest";
  std::filesystem::create_directory(destination);
  const RestoreSummary summary =
      RestoreFiles(session_, "C:\\C\\", rows, destination, busy, observer);
  EXPECT_EQ(summary.Restored, 3);
  // Rows are written in list order: the file from A takes the name same.txt, and the one from B,
  // finding it taken, becomes "same (2).txt". It counts as restored and as renamed, hence 3 and 1.
  EXPECT_EQ(summary.Renamed, 1);
  const auto contents = [&](const char* name) {
    const std::vector<std::uint8_t> bytes = ReadFile(std::filesystem::path(destination) / name);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(contents("same.txt"), "from A");
  EXPECT_EQ(contents("same (2).txt"), "from B");
  EXPECT_EQ(contents("deep.txt"), "deep");
  // The whole destination is compared, so a stray extra file, or other.bin, which the pattern left
  // out, would also fail the test.
  EXPECT_EQ(Tree(destination), (Strings{"deep.txt", "same (2).txt", "same.txt"}));
}

}  // namespace
}  // namespace kelvara::recovery
