/*
 * Turns a file extension into an icon in two steps. ChooseFileIcon asks the queries and settles on
 * a kind without loading anything; Load then makes the icon from the theme, an icon file or the
 * fallbacks. IconForExtension joins the two and caches the outcome, so a later change of theme or
 * default application does not reach extensions already looked up. FileIcons holds the queries by
 * reference, so they must outlive it.
 */
#include "platform/qt/file_icons.h"

#include <sys/stat.h>

#include "platform/open_command.h"
#include "platform/qt/default_application.h"

namespace kelvara::platform {
namespace {

// Under a file type: the key whose default value is the open command.
constexpr std::string_view kOpenCommandKey = "\\shell\\open\\command";

QIcon ThemeIcon(const char* name, const QIcon& fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

}  // namespace

std::string SystemFileTypes::TypeOfExtension(std::string_view extension) const {
  return registry_.RegReadString(RegistryRoot::ClassesRoot, extension, "");
}

// The key is the type followed by the fixed suffix: "text/plain" is looked up as
// "text/plain\shell\open\command".
std::string SystemFileTypes::OpenCommand(std::string_view type) const {
  return registry_.RegReadString(RegistryRoot::ClassesRoot,
                                 std::string(type) + std::string(kOpenCommandKey), "");
}

std::string SystemFileTypes::CommandProgram(std::string_view command) const {
  return CleanOpenCommand(command);
}

// stat follows symbolic links, so a link to a regular file counts while a directory does not. The
// empty path is rejected, as CommandProgram may find no program.
bool SystemFileTypes::FileExists(const std::string& path) const {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string SystemFileTypes::ApplicationIcon(std::string_view type) const {
  return DefaultApplicationIcon(type);
}

// Each answer feeds the next question, and the first gap ends the search with the generic program
// icon. The two special names are settled before any query; ".dir" does not match ".Dir" and is
// looked up as an ordinary extension.
FileIconChoice ChooseFileIcon(std::string_view extension, const FileTypeQueries& queries) {
  using Kind = FileIconChoice::Kind;
  if (extension == ".") {
    return {Kind::Document, {}};
  }
  if (extension == ".Dir") {
    return {Kind::Folder, {}};
  }
  const std::string type = queries.TypeOfExtension(extension);
  if (type.empty()) {
    return {Kind::Program, {}};
  }
  const std::string command = queries.OpenCommand(type);
  if (command.empty()) {
    return {Kind::Program, {}};
  }
  if (!queries.FileExists(queries.CommandProgram(command))) {
    return {Kind::Program, {}};
  }
  std::string icon = queries.ApplicationIcon(type);
  if (icon.empty()) {
    return {Kind::Program, {}};
  }
  return {Kind::Application, std::move(icon)};
}

QIcon FileIcons::IconForExtension(std::string_view extension) {
  // The key is the exact spelling, so ".txt" and ".TXT" take separate entries.
  const std::string key(extension);
  if (const auto found = cache_.find(key); found != cache_.end()) {
    return found->second;
  }
  QIcon icon = Load(ChooseFileIcon(extension, queries_));
  cache_.emplace(key, icon);
  return icon;
}

QIcon FileIcons::Load(const FileIconChoice& choice) const {
  using Kind = FileIconChoice::Kind;
  // Loaded before the switch because the Application case also falls back to it.
  const QIcon program = ThemeIcon(kProgramIconName, fallback_.Program);
  switch (choice.Icon) {
    case Kind::Document:
      return ThemeIcon(kDocumentIconName, fallback_.Document);
    case Kind::Folder:
      return ThemeIcon(kFolderIconName, fallback_.Folder);
    case Kind::Program:
      return program;
    case Kind::Application: {
      const QString name = QString::fromStdString(choice.ApplicationIcon);
      // A leading slash marks an icon file, loaded directly; any other name goes to the theme.
      if (name.startsWith(QLatin1Char('/'))) {
        const QIcon file(name);
        return file.isNull() ? program : file;
      }
      return QIcon::fromTheme(name, program);
    }
  }
  return program;
}

}  // namespace kelvara::platform
