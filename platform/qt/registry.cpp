#include "platform/qt/registry.h"

#include <QMimeDatabase>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>
#include <vector>

#include "platform/qt/default_application.h"

namespace kelvara::platform {

namespace {

// The parts of the program's key, compared without regard to case as
// registry key names are.
constexpr std::array<std::string_view, 3> kProgramKeyParts = {"SOFTWARE", "Orvenix", "Kelvara"};
// Under a file type: the key whose default value is the open command.
constexpr std::array<std::string_view, 3> kOpenCommandParts = {"shell", "open", "command"};
// The catch-all type that means "the database does not know this extension".
constexpr std::string_view kUnknownType = "application/octet-stream";

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return ToQString(a).compare(ToQString(b), Qt::CaseInsensitive) == 0;
}

// Splits "A\B\\C\" into A, B, C (empty parts are dropped).
std::vector<std::string_view> KeyParts(std::string_view key_path) {
  std::vector<std::string_view> parts;
  while (!key_path.empty()) {
    const auto slash = key_path.find('\\');
    const std::string_view part = key_path.substr(0, slash);
    if (!part.empty()) {
      parts.push_back(part);
    }
    key_path = slash == std::string_view::npos ? std::string_view{} : key_path.substr(slash + 1);
  }
  return parts;
}

// The leading parts of `parts` that spell `prefix`; how many matched.
template <std::size_t N>
std::size_t MatchingPrefix(const std::vector<std::string_view>& parts,
                           const std::array<std::string_view, N>& prefix) {
  std::size_t matched = 0;
  while (matched < parts.size() && matched < N && EqualNoCase(parts[matched], prefix[matched])) {
    ++matched;
  }
  return matched;
}

// ---- CurrentUser: the settings store --------------------------------------

// Where a key of the program lives in the store: its group ("" for the
// program's key itself); nothing for keys outside the program's key.
std::optional<QString> UserGroup(std::string_view key_path) {
  const auto parts = KeyParts(key_path);
  if (parts.size() < kProgramKeyParts.size() ||
      MatchingPrefix(parts, kProgramKeyParts) != kProgramKeyParts.size()) {
    return std::nullopt;
  }
  QStringList groups;
  for (std::size_t i = kProgramKeyParts.size(); i < parts.size(); ++i) {
    if (parts[i].find('/') != std::string_view::npos) {
      return std::nullopt;
    }
    groups.append(ToQString(parts[i]));
  }
  return groups.join(QLatin1Char('/'));
}

// The store's name for a value: the group, then the value name; the default
// value is "Default" as in the store's own convention. Names holding a
// separator cannot be stored as one value.
std::optional<QString> UserValueKey(std::string_view key_path, std::string_view value_name) {
  if (value_name.find_first_of("/\\") != std::string_view::npos) {
    return std::nullopt;
  }
  auto group = UserGroup(key_path);
  if (!group) {
    return std::nullopt;
  }
  const QString name = value_name.empty() ? QStringLiteral("Default") : ToQString(value_name);
  return group->isEmpty() ? name : *group + QLatin1Char('/') + name;
}

std::unique_ptr<QSettings> OpenUserStore(const std::string& file) {
  if (!file.empty()) {
    return std::make_unique<QSettings>(QString::fromStdString(file), QSettings::NativeFormat);
  }
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("Orvenix"), QStringLiteral("Kelvara"));
}

// A value of the user's store; an invalid variant when it is missing or
// cannot be named there.
QVariant ReadUserValue(const std::string& file, std::string_view key_path,
                       std::string_view value_name) {
  const auto key = UserValueKey(key_path, value_name);
  return key ? OpenUserStore(file)->value(*key) : QVariant{};
}

void WriteUserValue(const std::string& file, std::string_view key_path, std::string_view value_name,
                    const QVariant& value) {
  if (const auto key = UserValueKey(key_path, value_name)) {
    auto store = OpenUserStore(file);
    store->setValue(*key, value);
    store->sync();
  }
}

// ---- ClassesRoot: file types ---------------------------------------------

// The type the MIME database gives a file-name extension (".txt"), or the
// empty text when it knows none.
QString TypeOfExtension(std::string_view extension) {
  if (extension.size() < 2 || extension.front() != '.' ||
      extension.find('/') != std::string_view::npos) {
    return {};
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(
      QStringLiteral("file") + ToQString(extension), QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.name() == ToQString(kUnknownType)) {
    return {};
  }
  return type.name();
}

struct ClassesKey {
  bool Exists = false;
  std::string DefaultValue;
};

ClassesKey LookUpClassesKey(std::string_view key_path) {
  const auto parts = KeyParts(key_path);
  if (parts.empty()) {
    return {true, {}};
  }
  if (parts.size() == 1 && parts.front().front() == '.') {
    const QString type = TypeOfExtension(parts.front());
    return {!type.isEmpty(), type.toStdString()};
  }
  const std::string_view type = parts.front();
  const std::vector<std::string_view> below(parts.begin() + 1, parts.end());
  if (below.empty()) {
    return {QMimeDatabase().mimeTypeForName(ToQString(type)).isValid(), {}};
  }
  if (below.size() > kOpenCommandParts.size() ||
      MatchingPrefix(below, kOpenCommandParts) != below.size()) {
    return {};
  }
  std::string command = DefaultApplicationCommand(type);
  if (command.empty()) {
    return {};
  }
  if (below.size() < kOpenCommandParts.size()) {
    return {true, {}};
  }
  return {true, std::move(command)};
}

}  // namespace

std::string Registry::RegReadString(RegistryRoot root, std::string_view key_path,
                                    std::string_view value_name) const {
  switch (root) {
    case RegistryRoot::CurrentUser: {
      const QVariant value = ReadUserValue(user_store_file_, key_path, value_name);
      // A text that holds a comma comes back from the store as a list.
      if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QStringLiteral(", ")).toStdString();
      }
      return value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string{};
    }
    case RegistryRoot::LocalMachine:
      return {};
    case RegistryRoot::ClassesRoot:
      return value_name.empty() ? LookUpClassesKey(key_path).DefaultValue : std::string{};
  }
  return {};
}

void Registry::RegWriteString(RegistryRoot root, std::string_view key_path,
                              std::string_view value_name, std::string_view text) const {
  if (root == RegistryRoot::CurrentUser) {
    WriteUserValue(user_store_file_, key_path, value_name, ToQString(text));
  }
}

void Registry::RegWriteBool(RegistryRoot root, std::string_view key_path,
                            std::string_view value_name, bool value) const {
  WriteInteger(root, key_path, value_name, value ? 1 : 0);
}

bool Registry::RegKeyExists(RegistryRoot root, std::string_view key_path) const {
  switch (root) {
    case RegistryRoot::CurrentUser: {
      if (KeyParts(key_path).empty()) {
        return true;
      }
      // The program's key and its subkeys exist once something is stored in them.
      const auto group = UserGroup(key_path);
      if (!group) {
        return false;
      }
      auto store = OpenUserStore(user_store_file_);
      if (!group->isEmpty()) {
        store->beginGroup(*group);
      }
      return !store->allKeys().isEmpty();
    }
    case RegistryRoot::LocalMachine:
      return KeyParts(key_path).empty();
    case RegistryRoot::ClassesRoot:
      return LookUpClassesKey(key_path).Exists;
  }
  return false;
}

bool Registry::ValueExists(RegistryRoot root, std::string_view key_path,
                           std::string_view value_name) const {
  if (root != RegistryRoot::CurrentUser) {
    return false;
  }
  const auto key = UserValueKey(key_path, value_name);
  return key && OpenUserStore(user_store_file_)->contains(*key);
}

std::optional<std::int32_t> Registry::ReadInteger(RegistryRoot root, std::string_view key_path,
                                                  std::string_view value_name) const {
  if (root != RegistryRoot::CurrentUser) {
    return std::nullopt;
  }
  const QVariant value = ReadUserValue(user_store_file_, key_path, value_name);
  bool ok = false;
  int number = 0;
  if (value.typeId() == QMetaType::Int) {
    number = value.toInt(&ok);
  } else if (value.typeId() == QMetaType::QString) {
    number = value.toString().toInt(&ok, 10);
  }
  return ok ? std::optional<std::int32_t>{number} : std::nullopt;
}

void Registry::WriteInteger(RegistryRoot root, std::string_view key_path,
                            std::string_view value_name, std::int32_t value) const {
  if (root == RegistryRoot::CurrentUser) {
    WriteUserValue(user_store_file_, key_path, value_name, static_cast<int>(value));
  }
}

}  // namespace kelvara::platform
