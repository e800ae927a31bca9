#pragma once
// Files and folders written under a destination folder the user chose. Every
// element is created or opened relative to an open handle of its parent
// folder, never through a path text, and symbolic links are not followed at
// any element below the destination: a link left in the destination cannot
// send a write anywhere else. Only the destination folder itself is opened by
// its path (the user may well have chosen it through a link).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::platform {

// True when name can stand as one element inside a folder: not empty, not "."
// or "..", and holding neither "/" nor a NUL character.
[[nodiscard]] bool IsPlainName(std::string_view name);

// The existing file at path lies somewhere below the existing folder (in it,
// or in a folder below it), however either path is spelled: the folders
// above the file are compared with the folder by device and inode number.
[[nodiscard]] bool LiesBelow(const std::string& path, const std::string& folder);

// The bytes an unprivileged program may still write on the file system that
// holds the existing folder path (statvfs: free blocks for users times the
// fragment size); nothing when the system cannot say.
[[nodiscard]] std::optional<std::uint64_t> FreeBytes(const std::string& path);

// Why a new file could not be made.
enum class CreateError {
  None,
  NameTaken,  // something already stands at that name
  Other,      // a refused or too long name, denied access, a full disk...
};

// The n-th variant of a file name (n >= 2): " (n)" before the extension,
// "report (2).txt", "archive.tar (3).gz", ".profile (2)", "README (2)".
[[nodiscard]] std::string NameVariant(std::string_view name, int n);

// Which file a name or an open file leads to: its device and inode number.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Files being written by a restore stand under a temporary name of this
// form beside their final one, ".kelvara-partial-PID-N": PID is the process
// writing it, N counts its files. A file under such a name is never whole.
constexpr std::string_view kPartialPrefix = ".kelvara-partial-";

// The process id of a temporary name of the form above; nothing for any
// other name.
[[nodiscard]] std::optional<long> PartialNameOwner(std::string_view name);

// Writes count zero bytes through write, a piece at a time (a long hole
// costs no memory); false as soon as a write fails.
[[nodiscard]] bool WriteZeros(std::int64_t count,
                              const std::function<bool(std::span<const std::uint8_t>)>& write);

// A file open for writing. Move-only; closed by Close() or when destroyed.
//
// A partial file (OutputFolder::CreatePartial) is written under a temporary
// name and only takes its final name in Close(), once its bytes are flushed
// to the disk: a file under its final name is always whole. Discard(), a
// failed write followed by Discard(), or destroying it unclosed removes it.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens the file at path for writing, following links, without creating or
  // truncating it (a device such as /dev/full, or a file a test prepared).
  [[nodiscard]] static std::optional<OutputFile> OpenExisting(const std::string& path);

  // Creates a new file at path for writing; nothing (with the reason in
  // error) when a file of that name exists already or it cannot be made.
  [[nodiscard]] static std::optional<OutputFile> CreateNew(const std::string& path,
                                                           std::string* error = nullptr);

  // Writes every byte, resuming after interruptions and short writes. On
  // failure the reason is kept in Error() and the file stays open.
  [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);

  // Leaves the next bytes bytes of the file unwritten (bytes > 0): they read
  // as zeros and, on a file system with holes, take no room on the disk (the
  // holes of a sparse file). The file's size grows to the new position at
  // once, so a file that ends in a hole has its whole size. A file that
  // cannot seek (a pipe, a device) gets the zeros written. On failure (a
  // size the file system cannot hold) the reason is kept in Error().
  [[nodiscard]] bool Skip(std::int64_t bytes);

  // Closes the file; false (with Error()) when the system reports that data
  // could not be stored. Closing a closed file does nothing and succeeds.
  // A partial file is first flushed (fsync) and then given its final name,
  // never over an existing file: the name, or while it is taken its free
  // variants "name (2).ext"..., or when the file system refuses the name
  // (a character it does not take, too long), the fallback and its variants.
  // When that fails too, the temporary file is removed and Close gives false.
  [[nodiscard]] bool Close();

  // Flushes the bytes written so far to the disk (fsync), so that a later
  // Close of a partial file need not wait for it; false (with Error()) when
  // the system reports that they could not be stored.
  [[nodiscard]] bool Flush();

  // Closes the file and, when it is partial and not yet named, removes it
  // (only while its temporary name still leads to this file). A file that
  // has its final name, or is not partial, is just closed.
  void Discard();

  // The file is partial and has not taken its final name yet.
  [[nodiscard]] bool IsPartial() const { return !temp_name_.empty(); }

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // Which file this is, while it is open.
  [[nodiscard]] std::optional<FileIdentity> Identity() const;
  // The path the file was created under, for messages. For a partial file,
  // the path it is meant to take until Close() has named it, then the path
  // it took.
  [[nodiscard]] const std::string& Path() const { return path_; }
  // The name it was created under inside its folder (a variant of the name
  // asked for when that was taken); for a partial file as Path().
  [[nodiscard]] std::string Name() const;
  // The system's text for the last failure ("No space left on device").
  [[nodiscard]] const std::string& Error() const { return error_; }

 private:
  friend class OutputFolder;
  OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // Gives the flushed partial file its final name; false (with error_) when
  // no name could be taken.
  bool TakeFinalName();
  // Removes the temporary name while it leads to this file.
  void RemoveTemporary();
  void Release();

  int fd_ = -1;
  std::string path_;
  std::string error_;
  bool flushed_ = false;  // nothing written since the last Flush
  // For a partial file: its folder (an own handle), its temporary name, the
  // folder's path, and the names it may take.
  int folder_fd_ = -1;
  std::string temp_name_;
  std::string folder_path_;
  std::string name_;
  std::optional<std::string> fallback_;
};

// An open folder into which files and sub-folders are created. Move-only.
class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // Opens an existing folder by its path (links followed); nothing when it
  // does not exist or is not a folder. The reason is in error when given.
  [[nodiscard]] static std::optional<OutputFolder> Open(const std::string& path,
                                                        std::string* error = nullptr);

  // Creates the folder path with every missing folder above it (mode 0777
  // less the umask) and opens it; nothing when that fails.
  [[nodiscard]] static std::optional<OutputFolder> CreateWithParents(const std::string& path,
                                                                     std::string* error = nullptr);

  // The sub-folder name of this folder, created when missing, then opened
  // without following a link. Nothing when name is not a plain name, when a
  // file or a link stands there, or when it cannot be made.
  [[nodiscard]] std::optional<OutputFolder> Child(std::string_view name) const;

  // Child under name or, when name is longer than the destination's file
  // system takes (an NTFS name may be 255 UTF-16 units, up to 765 bytes in
  // UTF-8), under name cut to the longest that it takes, at a character
  // boundary. *cut tells whether the name was cut.
  [[nodiscard]] std::optional<OutputFolder> FittedChild(std::string_view name,
                                                        bool* cut = nullptr) const;

  // Creates the file name in this folder as a new file for writing (mode 0644
  // less the umask). Nothing that exists is ever opened: a file, a link, a
  // FIFO or a device already standing at name makes it fail. Nothing when
  // name is not a plain name or the file cannot be made; when error is given
  // it tells whether the name was taken.
  [[nodiscard]] std::optional<OutputFile> CreateFile(std::string_view name,
                                                     CreateError* error = nullptr) const;

  // CreateFile under name or, while that name is taken, under its free
  // variants "name (2).ext", "name (3).ext" and so on. Nothing when name
  // cannot be made for another reason, or no variant is free.
  [[nodiscard]] std::optional<OutputFile> CreateFreeFile(std::string_view name) const;

  // Creates a partial file in this folder (see OutputFile) that is to take
  // name, or fallback when the file system refuses name: it is created new
  // under a temporary name (O_EXCL, mode 0644 less the umask, never through a
  // link). Nothing when it cannot be made, the reason in error when given.
  [[nodiscard]] std::optional<OutputFile> CreatePartial(
      std::string_view name, std::optional<std::string_view> fallback = std::nullopt,
      std::string* error = nullptr) const;

  // Removes the partial files left in this folder by restores that ended
  // without finishing them (stopped by a crash, kill -9 or a power cut):
  // regular files under a temporary name of the program's pattern, owned by
  // this user, with one link, whose writing process is gone. A file of a
  // process still running (another restore into the same folder) is left.
  // Returns how many were removed.
  int RemoveLeftovers() const;

  // Which folder this is (device and inode of the open folder).
  [[nodiscard]] std::optional<FileIdentity> Identity() const;

  // The folder is still what its path leads to: the path names the same
  // device and inode as the open folder, and the folder was not removed.
  // False once it was unmounted (also lazily), removed or replaced.
  [[nodiscard]] bool StillAtItsPath() const;

  // Flushes the file system holding this folder (syncfs), so that the names
  // given to files reach the disk; false when the system reports a failure.
  bool SyncFileSystem() const;

  // The folder's path as it was reached (for messages).
  [[nodiscard]] const std::string& Path() const { return path_; }

  // Opens a folder of the program's own (the private temporary folder) by its
  // path without following a link at its last element; trailing "/" are
  // ignored. Nothing when it is missing, a link or not a folder.
  [[nodiscard]] static std::optional<OutputFolder> OpenOwn(const std::string& path);

  // Creates the file name in this folder afresh, for a file of the program's
  // own that each use replaces: whatever stands at name is removed first (a
  // failed removal is not reported), then the file is created new (mode 0600),
  // never through a link. Nothing when name is not a plain name or the file
  // cannot be created.
  [[nodiscard]] std::optional<OutputFile> ReplaceFile(std::string_view name) const;

  // Removes name from this folder when it still leads to the file identity
  // names (one this program created there); a name that now leads elsewhere
  // (another program replaced it) is left alone. False when nothing was
  // removed.
  bool TakeBack(std::string_view name, const FileIdentity& identity) const;

 private:
  OutputFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

}  // namespace kelvara::platform
