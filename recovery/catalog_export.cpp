#include "recovery/catalog_export.h"

#include <cstdlib>
#include <ostream>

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

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string Hex(char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

// Reads up to width decimal digits from text at pos; false when they are not there.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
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

FoundFile MakeFoundFile(std::string_view section, const engine::NamedEntry& entry) {
  FoundFile file;
  file.Section = section;
  file.Name = entry.Name;
  file.Offset = entry.Entry.RecordOffset;
  file.Size = entry.Entry.Size;
  file.CreatedTime = entry.Entry.Created;
  if (entry.Text) {
    // The date text follows the second "#" of the value.
    const std::size_t first = entry.Text->find('#');
    const std::size_t second =
        first == std::string::npos ? std::string::npos : entry.Text->find('#', first + 1);
    file.CreatedText = second == std::string::npos ? std::string() : entry.Text->substr(second + 1);
  }
  return file;
}

// The creation time for CSV: ISO 8601 when the FILETIME is known and converts.
std::string CsvCreated(const FoundFile& file, const platform::DateTimeFormat& formats) {
  if (file.CreatedTime) {
    if (std::optional<std::string> iso = platform::FileTimeToIso8601(*file.CreatedTime)) {
      return *iso;
    }
  }
  return ShownCreated(file, formats);
}

// The creation time for the body file.
std::int64_t BodyCreated(const FoundFile& file) {
  if (file.CreatedTime) {
    return engine::FileTimeToUnixSeconds(*file.CreatedTime).value_or(0);
  }
  return file.CreatedText ? CreatedToUnixSeconds(*file.CreatedText) : 0;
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

void WriteFolder(std::ostream& out, const engine::ScanSession& session, int node, int depth) {
  const engine::FolderTree& tree = session.Tree;
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  out << indent << EscapedName(tree.Nodes()[static_cast<std::size_t>(node)].Text) << "\n";
  const std::string section = tree.SectionOf(node);
  for (const engine::NamedEntry& entry : session.Catalog.ReadEntries(section)) {
    const engine::ShownColumns shown = engine::ShownColumnsOf(entry, session.DateTimeFormats);
    out << indent << "  " << EscapedName(entry.Name) << "  (" << entry.Entry.Size << " bytes, "
        << EscapedName(shown.Created) << ")";
    if (const engine::FileCondition condition = session.States.Of(entry.Entry.RecordOffset);
        engine::IsDamaged(condition)) {
      out << "  [" << engine::FileConditionText(condition) << "]";
    }
    if (const std::string_view mark = TreeLifeMark(session.States, entry.Entry.RecordOffset);
        !mark.empty()) {
      out << "  [" << mark << "]";
    }
    out << "\n";
  }
  for (const int child : tree.Nodes()[static_cast<std::size_t>(node)].Children) {
    WriteFolder(out, session, child, depth + 1);
  }
}

}  // namespace

std::vector<FoundFile> FoundFiles(const engine::FindCatalog& catalog) {
  std::vector<FoundFile> files;
  for (const std::string& section : catalog.ReadSections()) {
    for (const engine::NamedEntry& entry : catalog.ReadEntries(section)) {
      files.push_back(MakeFoundFile(section, entry));
    }
  }
  return files;
}

std::string ShownCreated(const FoundFile& file, const platform::DateTimeFormat& formats) {
  if (file.CreatedText) {
    return *file.CreatedText;
  }
  engine::CatalogEntry entry;
  entry.Created = file.CreatedTime;
  return engine::CreatedText(entry, formats);
}

std::string CsvField(std::string_view text) {
  bool quote = false;
  for (const char c : text) {
    quote = quote || c == ',' || c == '"';
  }
  // Control characters never reach the output: a name could otherwise add a
  // record or send terminal commands to whoever views the file.
  const std::string printable = PrintableText(text);
  if (!quote) {
    return printable;
  }
  std::string field = "\"";
  for (const char c : printable) {
    field += c;
    if (c == '"') {
      field += '"';
    }
  }
  field += '"';
  return field;
}

std::string EscapedName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '|' || c == '/' || IsControl(c)) {
      out += Hex(c);
    } else {
      out += c;
    }
  }
  return out;
}

std::string PrintableText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += IsControl(c) ? Hex(c) : std::string(1, c);
  }
  return out;
}

std::string SlashPath(std::string_view section) {
  std::string out;
  std::size_t begin = 0;
  while (begin < section.size()) {
    std::size_t end = section.find(kSectionSeparator, begin);
    if (end == std::string_view::npos) {
      end = section.size();
    }
    out += EscapedName(section.substr(begin, end - begin));
    if (end < section.size()) {
      out += '/';
    }
    begin = end + 1;
  }
  return out;
}

void WriteCsv(std::ostream& out, const std::vector<FoundFile>& files,
              const platform::DateTimeFormat& formats, const engine::FileStates& states) {
  out << "Folder,Name,Size,Created,State,Deleted\r\n";
  for (const FoundFile& file : files) {
    out << CsvField(file.Section) << ',' << CsvField(file.Name) << ',' << file.Size << ','
        << CsvField(CsvCreated(file, formats)) << ','
        << engine::FileConditionText(states.Of(file.Offset)) << ','
        << engine::FileLifeText(states.LifeOf(file.Offset)) << "\r\n";
  }
}

std::int64_t CreatedToUnixSeconds(std::string_view created) {
  platform::CalendarTime time;
  std::size_t pos = 0;
  const bool read = ReadNumber(created, pos, 4, time.Year) && Expect(created, pos, '-') &&
                    ReadNumber(created, pos, 2, time.Month) && Expect(created, pos, '-') &&
                    ReadNumber(created, pos, 2, time.Day) && Expect(created, pos, ' ') &&
                    ReadNumber(created, pos, 2, time.Hour) && Expect(created, pos, ':') &&
                    ReadNumber(created, pos, 2, time.Minute) && Expect(created, pos, ':') &&
                    ReadNumber(created, pos, 2, time.Second) && pos == created.size();
  if (!read) {
    return 0;
  }
  return platform::LocalTimeToUnixSeconds(time).value_or(0);
}

void WriteBodyFile(std::ostream& out, const engine::ScanSession& session,
                   const std::vector<FoundFile>& files) {
  const std::span<const std::uint8_t> image(session.MFTImage);
  for (const FoundFile& file : files) {
    const std::int64_t record =
        file.Offset > 0
            ? engine::ReadRecordNumber(image, static_cast<engine::ImagePos>(file.Offset))
            : 0;
    const bool deleted = session.States.LifeOf(file.Offset) == engine::FileLife::Deleted;
    out << "0|" << SlashPath(file.Section) << EscapedName(file.Name)
        << (deleted ? kBodyDeleted : std::string_view()) << '|' << record << '|' << kBodyMode
        << "|0|0|" << file.Size << "|0|0|0|" << BodyCreated(file) << "\n";
  }
}

void WriteTree(std::ostream& out, const engine::ScanSession& session) {
  for (const int root : session.Tree.Roots()) {
    WriteFolder(out, session, root, 0);
  }
}

}  // namespace kelvara::recovery
