#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace kelvara::platform {
namespace {

// rw-r--r-- and rwxrwxrwx, both narrowed by the user's umask.
constexpr mode_t kFileMode = 0644;
constexpr mode_t kFolderMode = 0777;
// Variants "name (2)" up to this number are tried before a name counts as
// taken for good; a folder holding that many files of one name is not a
// place to go on writing into.
constexpr int kMaxNameVariant = 9999;
// The longest name, in bytes, that Linux file systems take (ext4, XFS,
// Btrfs, tmpfs: NAME_MAX), used when the destination does not say. An NTFS
// name may be 255 UTF-16 units, which is up to 765 bytes in UTF-8.
constexpr long kCommonNameMax = 255;

std::string ErrorText(int error) {
  return std::strerror(error);
}

// Callers that do not want the reason pass null.
void SetError(std::string* target, int error) {
  if (target != nullptr) {
    *target = ErrorText(error);
  }
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

// Resetting the descriptor to -1 keeps a later call from closing a number that has since been
// reused. The result of close is dropped, so a caller that must know whether the data was stored
// has to use Close().
void CloseQuietly(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// How a rename that never replaces ended.
enum class NoReplace { Done, Taken, Refused };

// Renames from to to inside the folder fd, never over anything standing at
// to. Where the file system does not take RENAME_NOREPLACE, a hard link
// under the new name (which fails on a taken name too) and the removal of
// the old one do the same.
NoReplace RenameNoReplace(int fd, const std::string& from, const std::string& to, int& error) {
  if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) {
    return NoReplace::Done;
  }
  error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
      (void)::unlinkat(fd, from.c_str(), 0);
      return NoReplace::Done;
    }
    error = errno;
  }
  return error == EEXIST ? NoReplace::Taken : NoReplace::Refused;
}

// Numbers the temporary names of this process's partial files.
std::atomic<unsigned long> partial_counter{0};
// Temporary names tried before a partial file counts as not creatable (all
// taken only when another process uses the same id, which a pid namespace
// can give).
constexpr int kPartialNameTries = 100;

}  // namespace

std::optional<long> PartialNameOwner(std::string_view name) {
  if (!name.starts_with(kPartialPrefix)) {
    return std::nullopt;
  }
  name.remove_prefix(kPartialPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
    return std::nullopt;
  }
  // A process id is at most 2^22 (pid_max) and the count fits 20 digits.
  constexpr std::size_t kMostPidDigits = 10;
  constexpr std::size_t kMostCountDigits = 20;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view count = name.substr(dash + 1);
  const auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (pid.size() > kMostPidDigits || count.size() > kMostCountDigits || !digits(pid) ||
      !digits(count)) {
    return std::nullopt;
  }
  return std::stol(std::string(pid));
}

// The length 2 is given explicitly because a plain literal would end at the NUL. A NUL must be
// refused since the system calls take C strings and would see a shortened name.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool LiesBelow(const std::string& path, const std::string& folder) {
  struct stat target {};
  if (::stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
    return false;
  }
  std::error_code ec;
  std::filesystem::path at = std::filesystem::canonical(path, ec);
  if (ec) {
    return false;
  }
  // For "/a/b/f" this compares "/a/b", "/a" and "/", then stops because the root has no relative
  // part. The path itself is not compared, so a folder does not lie below itself.
  while (at.has_relative_path()) {
    at = at.parent_path();
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0 || st.f_frsize == 0) {
    return std::nullopt;
  }
  const std::uint64_t blocks = st.f_bavail;
  const std::uint64_t block_bytes = st.f_frsize;
  // A file system larger than 2^64 bytes says "as much as can be counted".
  if (blocks > UINT64_MAX / block_bytes) {
    return UINT64_MAX;
  }
  return blocks * block_bytes;
}

std::string NameVariant(std::string_view name, int n) {
  // The extension starts at the last dot, unless that dot begins the name.
  std::size_t dot = name.rfind('.');
  // Moving the dot to the end makes the extension empty, so the number is appended to the whole
  // name.
  if (dot == std::string_view::npos || dot == 0) {
    dot = name.size();
  }
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(dot));
}

std::string OutputFile::Name() const {
  const std::size_t slash = path_.rfind('/');
  return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)),
      flushed_(other.flushed_),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      temp_name_(std::exchange(other.temp_name_, {})),
      folder_path_(std::move(other.folder_path_)),
      name_(std::move(other.name_)),
      fallback_(std::exchange(other.fallback_, std::nullopt)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    flushed_ = other.flushed_;
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    temp_name_ = std::exchange(other.temp_name_, {});
    folder_path_ = std::move(other.folder_path_);
    name_ = std::move(other.name_);
    fallback_ = std::exchange(other.fallback_, std::nullopt);
  }
  return *this;
}

OutputFile::~OutputFile() {
  Release();
}

void OutputFile::Release() {
  // A partial file that was never closed is not whole: it goes.
  RemoveTemporary();
  CloseQuietly(fd_);
  CloseQuietly(folder_fd_);
}

void OutputFile::RemoveTemporary() {
  if (temp_name_.empty()) {
    return;
  }
  struct stat named {};
  struct stat own {};
  if (folder_fd_ >= 0 && fd_ >= 0 && ::fstat(fd_, &own) == 0 &&
      ::fstatat(folder_fd_, temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == own.st_dev && named.st_ino == own.st_ino) {
    (void)::unlinkat(folder_fd_, temp_name_.c_str(), 0);
  }
  temp_name_.clear();
}

void OutputFile::Discard() {
  RemoveTemporary();
  CloseQuietly(fd_);
  CloseQuietly(folder_fd_);
}

bool OutputFile::TakeFinalName() {
  int error = 0;
  // The name, or its variants while taken; the fallback when the file
  // system refuses the name itself.
  std::vector<std::string> firsts;
  if (IsPlainName(name_)) {
    firsts.push_back(name_);
  }
  if (fallback_ && IsPlainName(*fallback_)) {
    firsts.push_back(*fallback_);
  }
  for (const std::string& first : firsts) {
    NoReplace done = RenameNoReplace(folder_fd_, temp_name_, first, error);
    std::string taken = first;
    for (int n = 2; done == NoReplace::Taken && n <= kMaxNameVariant; ++n) {
      taken = NameVariant(first, n);
      done = RenameNoReplace(folder_fd_, temp_name_, taken, error);
    }
    if (done == NoReplace::Done) {
      temp_name_.clear();
      path_ = JoinPath(folder_path_, taken);
      return true;
    }
  }
  error_ = ErrorText(error != 0 ? error : EINVAL);
  return false;
}

std::optional<OutputFile> OutputFile::OpenExisting(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return OutputFile(fd, path);
}

std::optional<OutputFile> OutputFile::CreateNew(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    SetError(error, errno);
    return std::nullopt;
  }
  return OutputFile(fd, path);
}

// The descriptor is asked rather than the path, so the answer holds even after the file is
// renamed. It must be fetched before Close().
std::optional<FileIdentity> OutputFile::Identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{st.st_dev, st.st_ino};
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    error_ = ErrorText(EBADF);
    return false;
  }
  flushed_ = false;
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      error_ = ErrorText(errno);
      return false;
    }
    if (written == 0) {
      error_ = ErrorText(EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteZeros(std::int64_t count,
                const std::function<bool(std::span<const std::uint8_t>)>& write) {
  // A piece of a page's multiple at a time, so a long hole costs no memory.
  static constexpr std::size_t kZeroPiece = std::size_t{64} << 10;
  static const std::array<std::uint8_t, kZeroPiece> kZeros{};
  while (count > 0) {
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(kZeroPiece)));
    if (!write(std::span<const std::uint8_t>(kZeros.data(), piece))) {
      return false;
    }
    count -= static_cast<std::int64_t>(piece);
  }
  return true;
}

bool OutputFile::Skip(std::int64_t bytes) {
  if (fd_ < 0) {
    error_ = ErrorText(EBADF);
    return false;
  }
  if (bytes <= 0) {
    return true;
  }
  struct stat status {};
  const off_t at =
      fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) ? lseek(fd_, 0, SEEK_CUR) : off_t{-1};
  off_t end = 0;
  if (at >= 0 && !__builtin_add_overflow(at, bytes, &end)) {
    // The file is written from its start on, so its end is the position:
    // growing the size leaves the skipped bytes a hole.
    if (end > status.st_size) {
      int result = 0;
      do {
        result = ftruncate(fd_, end);
      } while (result != 0 && errno == EINTR);
      if (result != 0) {
        error_ = ErrorText(errno);
        return false;
      }
    }
    if (lseek(fd_, end, SEEK_SET) < 0) {
      error_ = ErrorText(errno);
      return false;
    }
    return true;
  }
  // Zeros of the hole's length where the file cannot seek.
  return WriteZeros(bytes, [this](std::span<const std::uint8_t> zeros) { return Write(zeros); });
}

bool OutputFile::Flush() {
  if (fd_ < 0) {
    error_ = ErrorText(EBADF);
    return false;
  }
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    error_ = ErrorText(errno);
    return false;
  }
  flushed_ = true;
  return true;
}

bool OutputFile::Close() {
  if (fd_ < 0) {
    return true;
  }
  if (IsPartial()) {
    // Flushed and closed first: a file under its final name is whole, also
    // after a power cut, and a close that reports lost data leaves no name.
    const std::optional<FileIdentity> identity = Identity();
    if (!identity || (!flushed_ && ::fsync(fd_) != 0 && errno != EINVAL)) {
      error_ = ErrorText(errno);
      Discard();
      return false;
    }
    const int closed = close(std::exchange(fd_, -1));
    const int close_error = errno;
    struct stat named {};
    const bool still_ours =
        ::fstatat(folder_fd_, temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileIdentity{named.st_dev, named.st_ino} == *identity;
    if ((closed != 0 && close_error != EINTR) || !still_ours) {
      error_ = ErrorText(closed != 0 ? close_error : ENOENT);
      if (still_ours) {
        (void)::unlinkat(folder_fd_, temp_name_.c_str(), 0);
      }
      temp_name_.clear();
      CloseQuietly(folder_fd_);
      return false;
    }
    const bool named_now = TakeFinalName();
    if (!named_now) {
      (void)::unlinkat(folder_fd_, temp_name_.c_str(), 0);
      temp_name_.clear();
    }
    CloseQuietly(folder_fd_);
    return named_now;
  }
  // The descriptor is released whatever close reports; retrying after EINTR
  // could close a descriptor another part of the program has just opened.
  const int result = close(std::exchange(fd_, -1));
  if (result != 0 && errno != EINTR) {
    error_ = ErrorText(errno);
    return false;
  }
  return true;
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept {
  if (this != &other) {
    CloseQuietly(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFolder::~OutputFolder() {
  CloseQuietly(fd_);
}

std::optional<OutputFolder> OutputFolder::Open(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return std::nullopt;
  }
  return OutputFolder(fd, path);
}

std::optional<OutputFolder> OutputFolder::CreateWithParents(const std::string& path,
                                                            std::string* error) {
  if (path.empty()) {
    SetError(error, ENOENT);
    return std::nullopt;
  }
  // Each prefix ending before a "/" is made in turn; existing ones are kept.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      SetError(error, errno);
      return std::nullopt;
    }
  }
  // EEXIST may also mean that a file stands there; Open then refuses it through O_DIRECTORY.
  // Folders made before a failure are left in place.
  if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    SetError(error, errno);
    return std::nullopt;
  }
  return Open(path, error);
}

std::optional<OutputFolder> OutputFolder::Child(std::string_view name) const {
  if (fd_ < 0 || !IsPlainName(name)) {
    return std::nullopt;
  }
  const std::string element(name);
  // Creating first and accepting EEXIST avoids a separate existence test. The open that follows
  // decides whether what stands there is a real folder, and rejects a file or a link.
  if (mkdirat(fd_, element.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return std::nullopt;
  }
  const int fd = openat(fd_, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return OutputFolder(fd, JoinPath(path_, name));
}

namespace {

// name cut to at most max_bytes bytes, not inside a UTF-8 character.
std::string CutName(std::string_view name, std::size_t max_bytes) {
  std::size_t size = std::min(name.size(), max_bytes);
  if (size < name.size()) {
    // For the bytes 61 C3 A9 and a limit of 2, name[2] is the continuation byte A9, so size drops
    // to 1 and only the first letter is kept.
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) {
      --size;  // name[size] continues a character: cut before that character
    }
  }
  return std::string(name.substr(0, size));
}

}  // namespace

std::optional<OutputFolder> OutputFolder::FittedChild(std::string_view name, bool* cut) const {
  if (cut != nullptr) {
    *cut = false;
  }
  if (std::optional<OutputFolder> child = Child(name)) {
    return child;
  }
  // errno is still the one left by the system call in Child, so no other call may come between
  // them. A name refused before any system call leaves errno unset, hence the second test.
  if (errno != ENAMETOOLONG || !IsPlainName(name)) {
    return std::nullopt;
  }
  const long name_max = fpathconf(fd_, _PC_NAME_MAX);
  const std::string shorter =
      CutName(name, static_cast<std::size_t>(name_max > 0 ? name_max : kCommonNameMax));
  // If the limit does not shorten the name, a second attempt would fail in the same way.
  if (shorter.empty() || shorter.size() >= name.size()) {
    return std::nullopt;
  }
  std::optional<OutputFolder> child = Child(shorter);
  if (child && cut != nullptr) {
    *cut = true;
  }
  return child;
}

std::optional<OutputFile> OutputFolder::CreateFile(std::string_view name,
                                                   CreateError* error) const {
  // Other is set up front so that the early return below already reports it.
  if (error != nullptr) {
    *error = CreateError::Other;
  }
  if (fd_ < 0 || !IsPlainName(name)) {
    return std::nullopt;
  }
  const std::string element(name);
  // O_EXCL with O_CREAT also fails on a link, whatever it points to.
  const int fd =
      openat(fd_, element.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (error != nullptr && errno == EEXIST) {
      *error = CreateError::NameTaken;
    }
    return std::nullopt;
  }
  if (error != nullptr) {
    *error = CreateError::None;
  }
  return OutputFile(fd, JoinPath(path_, name));
}

std::optional<OutputFile> OutputFolder::CreateFreeFile(std::string_view name) const {
  CreateError error = CreateError::None;
  if (std::optional<OutputFile> file = CreateFile(name, &error)) {
    return file;
  }
  // The unnumbered name counts as the first, so variants begin at 2. CreateFile updates error in
  // each round, and any reason other than a taken name ends the search.
  for (int n = 2; error == CreateError::NameTaken && n <= kMaxNameVariant; ++n) {
    if (std::optional<OutputFile> file = CreateFile(NameVariant(name, n), &error)) {
      return file;
    }
  }
  return std::nullopt;
}

std::optional<OutputFolder> OutputFolder::OpenOwn(const std::string& path) {
  std::string trimmed = path;
  // With a trailing "/" the system would follow a link at the last element despite O_NOFOLLOW. A
  // lone "/" is kept.
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  if (trimmed.empty()) {
    return std::nullopt;
  }
  const int fd = open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  return OutputFolder(fd, trimmed);
}

std::optional<OutputFile> OutputFolder::ReplaceFile(std::string_view name) const {
  if (fd_ < 0 || !IsPlainName(name)) {
    return std::nullopt;
  }
  // Owner-only: the copy may hold anything the scanned volume held.
  constexpr mode_t kOwnFileMode = 0600;
  const std::string element(name);
  // The result can be ignored: if something still stands at name, O_EXCL makes the creation below
  // fail.
  unlinkat(fd_, element.c_str(), 0);
  const int fd = openat(fd_, element.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kOwnFileMode);
  if (fd < 0) {
    return std::nullopt;
  }
  return OutputFile(fd, JoinPath(path_, name));
}

bool OutputFolder::TakeBack(std::string_view name, const FileIdentity& identity) const {
  if (fd_ < 0 || !IsPlainName(name)) {
    return false;
  }
  const std::string element(name);
  struct stat named {};
  // A link is compared by its own inode, not its target's, so a link put in place of the file does
  // not match and stays.
  if (::fstatat(fd_, element.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      FileIdentity{named.st_dev, named.st_ino} != identity) {
    return false;
  }
  return ::unlinkat(fd_, element.c_str(), 0) == 0;
}

std::optional<OutputFile> OutputFolder::CreatePartial(std::string_view name,
                                                      std::optional<std::string_view> fallback,
                                                      std::string* error) const {
  if (fd_ < 0) {
    SetError(error, EBADF);
    return std::nullopt;
  }
  if (!IsPlainName(name) && !(fallback && IsPlainName(*fallback))) {
    SetError(error, EINVAL);
    return std::nullopt;
  }
  for (int tries = 0; tries < kPartialNameTries; ++tries) {
    const std::string temp = std::string(kPartialPrefix) + std::to_string(::getpid()) + "-" +
                             std::to_string(partial_counter.fetch_add(1));
    // O_EXCL with O_CREAT also fails on a link, whatever it points to.
    const int fd =
        openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      SetError(error, errno);
      return std::nullopt;
    }
    const int folder_fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (folder_fd < 0) {
      SetError(error, errno);
      (void)::unlinkat(fd_, temp.c_str(), 0);
      close(fd);
      return std::nullopt;
    }
    OutputFile file(fd, JoinPath(path_, IsPlainName(name) ? name : *fallback));
    file.folder_fd_ = folder_fd;
    file.temp_name_ = temp;
    file.folder_path_ = path_;
    file.name_ = std::string(name);
    if (fallback) {
      file.fallback_ = std::string(*fallback);
    }
    return file;
  }
  SetError(error, EEXIST);
  return std::nullopt;
}

int OutputFolder::RemoveLeftovers() const {
  if (fd_ < 0) {
    return 0;
  }
  const int listing = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) {
    return 0;
  }
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return 0;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    const std::optional<long> owner = PartialNameOwner(name);
    if (!owner || *owner <= 0) {
      continue;
    }
    struct stat st {};
    if (::fstatat(fd_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || st.st_nlink != 1) {
      continue;
    }
    // A file of a process that still runs is being written: it stays.
    if (*owner == ::getpid() || ::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) {
      continue;
    }
    leftovers.emplace_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : leftovers) {
    removed += ::unlinkat(fd_, name.c_str(), 0) == 0 ? 1 : 0;
  }
  return removed;
}

std::optional<FileIdentity> OutputFolder::Identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{st.st_dev, st.st_ino};
}

bool OutputFolder::StillAtItsPath() const {
  struct stat open_folder {};
  struct stat named {};
  if (fd_ < 0 || ::fstat(fd_, &open_folder) != 0 || open_folder.st_nlink == 0 ||
      ::stat(path_.c_str(), &named) != 0) {
    return false;
  }
  return named.st_dev == open_folder.st_dev && named.st_ino == open_folder.st_ino;
}

bool OutputFolder::SyncFileSystem() const {
  return fd_ >= 0 && ::syncfs(fd_) == 0;
}

}  // namespace kelvara::platform
