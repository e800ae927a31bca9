#pragma once
// The program's settings and the desktop's file types, reached the way the
// program has always reached them: a root, a key path with "\" between its
// parts, and a value name (the empty name is the key's default value).
//
//   CurrentUser   the user's settings store (QSettings, organisation "Orvenix",
//                 application "Kelvara", native format). The key
//                 "SOFTWARE\Orvenix\Kelvara" is the store itself and its
//                 subkeys are groups in it; no other key can be opened.
//   LocalMachine  read-only and empty.
//   ClassesRoot   read-only, answered from the shared MIME database and the
//                 desktop's default applications: ".ext" exists when the
//                 database knows a type for the extension (other than
//                 application/octet-stream) and its default value is the type
//                 name; "<type>\shell\open\command" exists when the type has a
//                 default application and its default value is that
//                 application's Exec line. The empty key (the root) exists.
//
// Every operation opens the store, does one thing and closes it again; no
// operation fails loudly. Values keep their letter case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// The program's key under CurrentUser.
inline constexpr std::string_view kProgramKey = "SOFTWARE\\Orvenix\\Kelvara";

class Registry {
 public:
  // The user's own store (~/.config/Orvenix/Kelvara.conf).
  Registry() = default;
  // A store in the given file instead, in the same format (for tests).
  explicit Registry(std::string user_store_file) : user_store_file_(std::move(user_store_file)) {}

  // The text of a string value; the empty text when the key or value is
  // missing or the value is not a text.
  [[nodiscard]] std::string RegReadString(RegistryRoot root, std::string_view key_path,
                                          std::string_view value_name) const;
  // Writes a text value, creating the key; nothing happens where the key
  // cannot be opened or written.
  void RegWriteString(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                      std::string_view text) const;
  // As RegWriteString, with the integer 1 or 0.
  void RegWriteBool(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                    bool value) const;
  [[nodiscard]] bool RegKeyExists(RegistryRoot root, std::string_view key_path) const;

  // Integer values, as the settings use them.
  [[nodiscard]] bool ValueExists(RegistryRoot root, std::string_view key_path,
                                 std::string_view value_name) const;
  // The value as a 32-bit integer; nothing when it is missing or does not read
  // as one (a text such as "yes").
  [[nodiscard]] std::optional<std::int32_t> ReadInteger(RegistryRoot root,
                                                        std::string_view key_path,
                                                        std::string_view value_name) const;
  void WriteInteger(RegistryRoot root, std::string_view key_path, std::string_view value_name,
                    std::int32_t value) const;

 private:
  std::string user_store_file_;
};

}  // namespace kelvara::platform
