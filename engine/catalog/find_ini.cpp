#include "engine/catalog/find_ini.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "platform/text.h"

namespace kelvara::engine {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";  // some editors put it in front of INI files
constexpr char kFieldSeparator = '#';
constexpr std::string_view kLineEnd = "\r\n";

// INI lines are trimmed of blanks and control characters.
[[nodiscard]] std::string_view Trim(std::string_view text) {
  return platform::Trim(text, platform::TrimSet::Controls);
}

// The leading decimal digits of text; 0 when there are none or the number
// leaves the 64-bit range.
[[nodiscard]] std::int64_t LeadingNumber(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    const int digit = c - '0';
    if (number > (kMax - digit) / 10) {
      return 0;
    }
    number = number * 10 + digit;
  }
  return number;
}

// The longest 64-bit number in decimal, its sign included.
constexpr std::size_t kNumberRoom = 20;

void AppendNumber(std::string& out, std::int64_t number) {
  char digits[kNumberRoom];
  const char* end = std::to_chars(digits, digits + kNumberRoom, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void AppendValue(std::string& out, const CatalogEntry& entry,
                 const platform::DateTimeFormat& formats) {
  AppendNumber(out, entry.RecordOffset);
  out.push_back(kFieldSeparator);
  AppendNumber(out, entry.Size);
  out.push_back(kFieldSeparator);
  AppendCreatedText(out, entry, formats);
}

}  // namespace

std::string FindIniValue(const CatalogEntry& entry, const platform::DateTimeFormat& formats) {
  std::string value;
  AppendValue(value, entry, formats);
  return value;
}

void AppendCreatedText(std::string& out, const CatalogEntry& entry,
                       const platform::DateTimeFormat& formats) {
  const platform::CalendarTime local = entry.Created
                                           ? platform::FileTimeToLocalTimeOrFallback(*entry.Created)
                                           : platform::kFallbackTime;
  formats.AppendDateAndTime(out, local, ' ');
}

std::string CreatedText(const CatalogEntry& entry, const platform::DateTimeFormat& formats) {
  std::string text;
  AppendCreatedText(text, entry, formats);
  return text;
}

ShownColumns ShownColumnsOf(const NamedEntry& entry, const platform::DateTimeFormat& formats) {
  return ShownColumnsOf(entry.Entry,
                        entry.Text ? std::optional<std::string_view>(*entry.Text) : std::nullopt,
                        formats);
}

ShownColumns ShownColumnsOf(const CatalogEntry& entry, std::optional<std::string_view> text,
                            const platform::DateTimeFormat& formats) {
  ShownColumns columns;
  if (!text) {
    AppendNumber(columns.Size, entry.Size);
    AppendCreatedText(columns.Created, entry, formats);
    return columns;
  }
  std::string_view value = *text;
  const std::size_t offset_end = value.find(kFieldSeparator);
  if (offset_end != std::string_view::npos) {
    value.remove_prefix(offset_end + 1);
  }
  const std::size_t size_end = value.find(kFieldSeparator);
  if (size_end == std::string_view::npos) {
    columns.Created.assign(value);
  } else {
    columns.Size.assign(value.substr(0, size_end));
    columns.Created.assign(value.substr(size_end + 1));
  }
  return columns;
}

void LoadFindIni(FindCatalog& catalog, std::string_view text) {
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    text.remove_prefix(kUtf8Bom.size());
  }
  FindCatalog::SectionId current = FindCatalog::kNoSection;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = catalog.AddSection(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    if (current == FindCatalog::kNoSection) {
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      catalog.AppendStoredLine(current, line, std::nullopt);
    } else {
      catalog.AppendStoredLine(current, Trim(line.substr(0, equals)),
                               Trim(line.substr(equals + 1)));
    }
  }
}

FindCatalog ReadFindIniFile(const std::string& path) {
  FindCatalog catalog;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return catalog;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    return catalog;
  }
  LoadFindIni(catalog, text.str());
  return catalog;
}

std::string FindIniText(const FindCatalog& catalog) {
  std::string text;
  const std::vector<std::string> sections = catalog.ReadSections();
  for (FindCatalog::SectionId id = 0; id < sections.size(); ++id) {
    text.append("[").append(sections[id]).append("]").append(kLineEnd);
    for (const FindCatalog::StoredLine& line : catalog.StoredLines(id)) {
      if (line.Entry == nullptr) {
        text.append(line.Text);
      } else {
        text.append(CatalogKey(line.Name)).append("=");
        AppendValue(text, *line.Entry, catalog.DateTimeFormats());
      }
      text.append(kLineEnd);
    }
  }
  return text;
}

CatalogEntry EntryFromIniValue(std::string_view value) {
  CatalogEntry entry;
  const std::size_t first = value.find(kFieldSeparator);
  if (first == std::string_view::npos) {
    return entry;
  }
  entry.RecordOffset = LeadingNumber(value.substr(0, first));
  const std::size_t second = value.find(kFieldSeparator, first + 1);
  const std::string size(value.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  entry.Size = std::strtoll(size.c_str(), nullptr, 10);
  return entry;
}

}  // namespace kelvara::engine
