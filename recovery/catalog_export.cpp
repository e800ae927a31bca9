#include "recovery/catalog_export.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <span>

#include "engine/catalog/find_ini.h"
#include "engine/records/mft_record.h"
#include "platform/date_time.h"
#include "recovery/file_restorer.h"

namespace kelvara::recovery {
namespace {

constexpr char kSectionSeparator = '\\';
// Regular file with every permission, as file-system tools write it.
constexpr std::string_view kBodyMode = "r/rrwxrwxrwx";
// Behind the name of a deleted file, as file-system tools write body files.
constexpr std::string_view kBodyDeleted = " (deleted)";

// Output is gathered here and handed to the stream in pieces of about this
// size: a stream call per field would cost more than the field.
constexpr std::size_t kOutputPiece = std::size_t{64} << 10;
// Room for a number in decimal (a 64-bit one takes at most 20 characters).
constexpr std::size_t kNumberRoom = 24;

// Bytes from 0x80 up are not controls, so UTF-8 names stay readable; the cast keeps them from
// comparing as negative.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

void AppendHex(std::string& out, char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  const char hex[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
  out.append(hex, sizeof(hex));
}

void AppendNumber(std::string& out, std::int64_t number) {
  char digits[kNumberRoom];
  const char* end = std::to_chars(digits, digits + kNumberRoom, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;  // times a byte: it in every byte
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit set in some byte (not always that byte) when a byte of word
// lies below limit (at most 0x80), none when none does: a byte borrows from
// the next only when it lies below limit itself.
constexpr std::uint64_t BytesBelow(std::uint64_t word, std::uint8_t limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}
constexpr std::uint64_t BytesEqual(std::uint64_t word, char c) {
  return BytesBelow(word ^ (kEveryByte * static_cast<unsigned char>(c)), 1);
}

// True when text holds a control character or one of Extra. Eight bytes are
// tested at a time: most names hold none, and are then copied whole.
template <char... Extra>
bool HoldsControlOr(std::string_view text) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof(word));
    if ((BytesBelow(word, 0x20) | BytesEqual(word, '\x7F') | (BytesEqual(word, Extra) | ... | 0)) !=
        0) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (IsControl(text[i]) || ((text[i] == Extra) || ...)) {
      return true;
    }
  }
  return false;
}

// Appends text with every character for which escape(c) holds replaced by
// write(out, c); the runs between them are appended whole.
template <typename Escape, typename Write>
void AppendEscaped(std::string& out, std::string_view text, Escape escape, Write write) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escape(text[i])) {
      out.append(text.data() + run, i - run);
      write(out, text[i]);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

// The lambdas below let each escape be compiled into its loop.
void AppendPrintable(std::string& out, std::string_view text) {
  if (!HoldsControlOr<>(text)) {
    out.append(text);
    return;
  }
  AppendEscaped(
      out, text, [](char c) { return IsControl(c); },
      [](std::string& to, char c) { AppendHex(to, c); });
}

void AppendEscapedName(std::string& out, std::string_view name) {
  if (!HoldsControlOr<'\\', '|', '/'>(name)) {
    out.append(name);
    return;
  }
  AppendEscaped(
      out, name, [](char c) { return c == '\\' || c == '|' || c == '/' || IsControl(c); },
      [](std::string& to, char c) {
        if (c == '\\') {
          to.append("\\\\");
        } else {
          AppendHex(to, c);
        }
      });
}

void AppendCsvField(std::string& out, std::string_view text) {
  if (!HoldsControlOr<',', '"'>(text)) {
    out.append(text);
    return;
  }
  // Control characters never reach the output: a name could otherwise add a
  // record or send terminal commands to whoever views the file.
  if (text.find_first_of(",\"") == std::string_view::npos) {
    AppendPrintable(out, text);
    return;
  }
  out.push_back('"');
  AppendEscaped(
      out, text, [](char c) { return c == '"' || IsControl(c); },
      [](std::string& to, char c) {
        if (c == '"') {
          to.append("\"\"");
        } else {
          AppendHex(to, c);
        }
      });
  out.push_back('"');
}

void AppendSlashPath(std::string& out, std::string_view section) {
  std::size_t begin = 0;
  while (begin < section.size()) {
    std::size_t end = section.find(kSectionSeparator, begin);
    if (end == std::string_view::npos) {
      end = section.size();
    }
    AppendEscapedName(out, section.substr(begin, end - begin));
    if (end < section.size()) {
      out.push_back('/');
    }
    begin = end + 1;
  }
}

// The text the lines are written into, handed to the stream a piece at a
// time and at the end.
class Output {
 public:
  explicit Output(std::ostream& out) : out_(out) { text_.reserve(kOutputPiece + kOutputPiece / 4); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Flush(); }
  std::string& Text() { return text_; }
  // After each line: a full piece goes out.
  void LineDone() {
    if (text_.size() >= kOutputPiece) {
      Flush();
    }
  }

 private:
  void Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }
  std::ostream& out_;
  std::string text_;
};

// Reads up to width decimal digits from text at pos; false when they are not there.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
  // Exactly width digits are required: "7" with width 2 fails. On failure pos stays at the
  // character that did not fit.
  value = 0;
  for (std::size_t i = 0; i < width; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
      return false;
    }
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The date text of a line read as text: what follows the second "#" of its
// value, empty without one.
std::string_view DateOfValue(std::string_view value) {
  const std::size_t first = value.find('#');
  const std::size_t second =
      first == std::string_view::npos ? std::string_view::npos : value.find('#', first + 1);
  return second == std::string_view::npos ? std::string_view() : value.substr(second + 1);
}

// The creation time for CSV: ISO 8601 when the FILETIME is known and
// converts, else the text of a line read as text, else the date formats'
// text of the FILETIME epoch.
void AppendCsvCreated(std::string& out, std::string& scratch, const engine::CatalogEntry& entry,
                      std::optional<std::string_view> text,
                      const platform::DateTimeFormat& formats) {
  if (entry.Created) {
    if (std::optional<std::string> iso = platform::FileTimeToIso8601(*entry.Created)) {
      AppendCsvField(out, *iso);
      return;
    }
  }
  if (text) {
    AppendCsvField(out, DateOfValue(*text));
    return;
  }
  scratch.clear();
  engine::AppendCreatedText(scratch, entry, formats);
  AppendCsvField(out, scratch);
}

// The creation time for the body file.
std::int64_t BodyCreated(const engine::CatalogEntry& entry, std::optional<std::string_view> text) {
  if (entry.Created) {
    return engine::FileTimeToUnixSeconds(*entry.Created).value_or(0);
  }
  return text ? CreatedToUnixSeconds(DateOfValue(*text)) : 0;
}

// What the tree says of a file's life (engine::LifeMarkOf).
std::string_view TreeLifeMark(const engine::FileStates& states, std::int64_t offset) {
  switch (engine::LifeMarkOf(states.LifeOf(offset), states.Formatted)) {
    case engine::LifeMark::Deleted:
      return "deleted";
    case engine::LifeMark::New:
      return "new";
    case engine::LifeMark::None:
      break;
  }
  return {};
}

// Writes a folder of the tree, its files and the folders below it. section
// holds the catalogue section of the folder's parent (empty for a root) and
// is given back so.
void WriteFolder(Output& out, const engine::ScanSession& session, int node, std::size_t depth,
                 std::string& section, std::string& scratch) {
  const engine::FolderTree::Node& folder = session.Tree.Nodes()[static_cast<std::size_t>(node)];
  const std::size_t parent_length = section.size();
  section.append(folder.Text).push_back(kSectionSeparator);
  std::string& text = out.Text();
  text.append(depth * 2, ' ');
  AppendEscapedName(text, folder.Text);
  text.push_back('\n');
  out.LineDone();
  const engine::FindCatalog::SectionId found = session.Catalog.FindSection(section);
  session.Catalog.VisitEntries(found, [&](std::string_view name, const engine::CatalogEntry& entry,
                                          std::optional<std::string_view> value) {
    text.append(depth * 2 + 2, ' ');
    AppendEscapedName(text, name);
    text.append("  (");
    AppendNumber(text, entry.Size);
    text.append(" bytes, ");
    if (value) {
      AppendEscapedName(text,
                        engine::ShownColumnsOf(entry, value, session.DateTimeFormats).Created);
    } else {
      scratch.clear();
      engine::AppendCreatedText(scratch, entry, session.DateTimeFormats);
      AppendEscapedName(text, scratch);
    }
    text.push_back(')');
    if (const engine::FileCondition condition = session.States.Of(entry.RecordOffset);
        engine::IsDamaged(condition)) {
      text.append("  [").append(engine::FileConditionText(condition)).push_back(']');
    }
    if (const std::string_view mark = TreeLifeMark(session.States, entry.RecordOffset);
        !mark.empty()) {
      text.append("  [").append(mark).push_back(']');
    }
    text.push_back('\n');
    out.LineDone();
  });
  for (const int child : folder.Children) {
    WriteFolder(out, session, child, depth + 1, section, scratch);
  }
  section.resize(parent_length);
}

// Each section's name as text writes it, made once for all of its files:
// write(out, name) of every section, in the order of their ids.
template <typename Write>
std::vector<std::string> SectionTexts(const engine::FindCatalog& catalog, Write write) {
  std::vector<std::string> texts(catalog.SectionCount());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    write(texts[i], catalog.SectionName(i));
  }
  return texts;
}

}  // namespace

std::vector<FoundFile> FoundFiles(const engine::FindCatalog& catalog) {
  std::vector<FoundFile> files;
  files.reserve(catalog.FileCount());
  catalog.VisitAllEntries([&](engine::FindCatalog::SectionId section, std::string_view name,
                              const engine::CatalogEntry& entry,
                              std::optional<std::string_view> text) {
    FoundFile& file = files.emplace_back();
    file.Section = catalog.SectionName(section);
    file.Name = name;
    file.Offset = entry.RecordOffset;
    file.Size = entry.Size;
    file.CreatedTime = entry.Created;
    if (text) {
      file.CreatedText = std::string(DateOfValue(*text));
    }
  });
  return files;
}

std::size_t FoundFileCount(const engine::FindCatalog& catalog) {
  if (catalog.EachSectionFoundByName()) {
    return catalog.FileCount();  // every section lists its own files
  }
  std::size_t count = 0;
  catalog.VisitAllEntries([&count](auto&&...) { ++count; });
  return count;
}

std::string CsvField(std::string_view text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

std::string EscapedName(std::string_view name) {
  std::string out;
  AppendEscapedName(out, name);
  return out;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  AppendPrintable(out, text);
  return out;
}

std::string SlashPath(std::string_view section) {
  std::string out;
  AppendSlashPath(out, section);
  return out;
}

void WriteCsv(std::ostream& out, const engine::FindCatalog& catalog,
              const platform::DateTimeFormat& formats, const engine::FileStates& states) {
  out << "Folder,Name,Size,Created,State,Deleted\r\n";
  WriteCsvRows(out, catalog, formats, states);
}

void WriteCsvRows(std::ostream& out, const engine::FindCatalog& catalog,
                  const platform::DateTimeFormat& formats, const engine::FileStates& states) {
  const std::vector<std::string> folders = SectionTexts(catalog, AppendCsvField);
  Output output(out);
  std::string& line = output.Text();
  std::string scratch;
  catalog.VisitAllEntries([&](engine::FindCatalog::SectionId section, std::string_view name,
                              const engine::CatalogEntry& entry,
                              std::optional<std::string_view> text) {
    line.append(folders[section]).push_back(',');
    AppendCsvField(line, name);
    line.push_back(',');
    AppendNumber(line, entry.Size);
    line.push_back(',');
    AppendCsvCreated(line, scratch, entry, text, formats);
    line.push_back(',');
    line.append(engine::FileConditionText(states.Of(entry.RecordOffset))).push_back(',');
    line.append(engine::FileLifeText(states.LifeOf(entry.RecordOffset))).append("\r\n");
    output.LineDone();
  });
}

std::int64_t CreatedToUnixSeconds(std::string_view created) {
  platform::CalendarTime time;
  std::size_t pos = 0;
  // Each step moves pos for the next, so the order is the format: "2024-03-05 14:07:09" passes,
  // while anything after the seconds fails the final size check.
  const bool read = ReadNumber(created, pos, 4, time.Year) && Expect(created, pos, '-') &&
                    ReadNumber(created, pos, 2, time.Month) && Expect(created, pos, '-') &&
                    ReadNumber(created, pos, 2, time.Day) && Expect(created, pos, ' ') &&
                    ReadNumber(created, pos, 2, time.Hour) && Expect(created, pos, ':') &&
                    ReadNumber(created, pos, 2, time.Minute) && Expect(created, pos, ':') &&
                    ReadNumber(created, pos, 2, time.Second) && pos == created.size();
  if (!read) {
    return 0;
  }
  // A date that reads well but does not convert gives 0 too, so callers cannot tell it from
  // unreadable text.
  return platform::LocalTimeToUnixSeconds(time).value_or(0);
}

void WriteBodyFile(std::ostream& out, const engine::ScanSession& session) {
  const std::span<const std::uint8_t> image(session.MFTImage);
  const std::vector<std::string> paths = SectionTexts(session.Catalog, AppendSlashPath);
  Output output(out);
  std::string& line = output.Text();
  session.Catalog.VisitAllEntries([&](engine::FindCatalog::SectionId section, std::string_view name,
                                      const engine::CatalogEntry& entry,
                                      std::optional<std::string_view> text) {
    const std::int64_t offset = entry.RecordOffset;
    const std::int64_t record =
        offset > 0 ? engine::ReadRecordNumber(image, static_cast<engine::ImagePos>(offset)) : 0;
    line.append("0|").append(paths[section]);
    AppendEscapedName(line, name);
    if (session.States.LifeOf(offset) == engine::FileLife::Deleted) {
      line.append(kBodyDeleted);
    }
    line.push_back('|');
    AppendNumber(line, record);
    line.push_back('|');
    line.append(kBodyMode).append("|0|0|");
    AppendNumber(line, entry.Size);
    line.append("|0|0|0|");
    AppendNumber(line, BodyCreated(entry, text));
    line.push_back('\n');
    output.LineDone();
  });
}

void WriteTree(std::ostream& out, const engine::ScanSession& session) {
  Output output(out);
  std::string section;
  std::string scratch;
  for (const int root : session.Tree.Roots()) {
    WriteFolder(output, session, root, 0, section, scratch);
  }
}

}  // namespace kelvara::recovery
