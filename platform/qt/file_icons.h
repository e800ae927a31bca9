#pragma once
// The icon of a found file by its extension, as the file list shows it: the
// generic document for a name ending in ".", the folder for ".Dir", and
// otherwise the generic program unless the desktop names a default
// application for the extension's type whose program exists, which then lends
// its own icon. Icons come from the desktop's icon theme; where the theme
// lacks one, from the fallbacks the window gives (its style's standard icons).

#include <QIcon>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/qt/registry.h"

namespace kelvara::platform {

// What an extension's icon is, before any icon is loaded.
struct FileIconChoice {
  enum class Kind { Document, Program, Folder, Application };
  Kind Icon = Kind::Program;
  // For Application: the icon named by the default application's desktop
  // entry (a theme name, or an absolute file path).
  std::string ApplicationIcon;
  bool operator==(const FileIconChoice&) const = default;
};

// The desktop's answers the choice is made from, one question each, in the
// order they are asked.
class FileTypeQueries {
 public:
  virtual ~FileTypeQueries() = default;
  // The type registered for an extension ("text/plain"), empty when none.
  [[nodiscard]] virtual std::string TypeOfExtension(std::string_view extension) const = 0;
  // The open command of a type (a desktop entry's Exec line), empty when none.
  [[nodiscard]] virtual std::string OpenCommand(std::string_view type) const = 0;
  // The program an open command starts, empty when none is found.
  [[nodiscard]] virtual std::string CommandProgram(std::string_view command) const = 0;
  [[nodiscard]] virtual bool FileExists(const std::string& path) const = 0;
  // The icon of the type's default application, empty when it names none.
  [[nodiscard]] virtual std::string ApplicationIcon(std::string_view type) const = 0;
};

// The queries answered by the registry's file types (the MIME database and
// the default applications), CleanOpenCommand and the file system.
class SystemFileTypes : public FileTypeQueries {
 public:
  explicit SystemFileTypes(Registry registry = Registry()) : registry_(std::move(registry)) {}
  [[nodiscard]] std::string TypeOfExtension(std::string_view extension) const override;
  [[nodiscard]] std::string OpenCommand(std::string_view type) const override;
  [[nodiscard]] std::string CommandProgram(std::string_view command) const override;
  [[nodiscard]] bool FileExists(const std::string& path) const override;
  [[nodiscard]] std::string ApplicationIcon(std::string_view type) const override;

 private:
  Registry registry_;
};

// The choice for an extension (with its dot; letter case counts for ".Dir").
[[nodiscard]] FileIconChoice ChooseFileIcon(std::string_view extension,
                                            const FileTypeQueries& queries);

// Theme names of the three generic icons.
inline constexpr const char* kDocumentIconName = "text-x-generic";
inline constexpr const char* kProgramIconName = "application-x-executable";
inline constexpr const char* kFolderIconName = "folder";

// Icons used where the theme has none of its own.
struct FallbackIcons {
  QIcon Document;
  QIcon Program;
  QIcon Folder;
};

// IconForExtension with one look-up per extension: a folder of thousands of
// files of a few types asks the desktop a few times. Needs a Qt GUI
// application.
class FileIcons {
 public:
  explicit FileIcons(const FileTypeQueries& queries, FallbackIcons fallback = {})
      : queries_(queries), fallback_(std::move(fallback)) {}

  [[nodiscard]] QIcon IconForExtension(std::string_view extension);
  // How many extensions were looked up (each once).
  [[nodiscard]] std::size_t LookUps() const { return cache_.size(); }

 private:
  [[nodiscard]] QIcon Load(const FileIconChoice& choice) const;

  const FileTypeQueries& queries_;
  FallbackIcons fallback_;
  std::unordered_map<std::string, QIcon> cache_;
};

}  // namespace kelvara::platform
