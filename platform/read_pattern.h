#pragma once
// How a volume's samples are read, chosen by the device under it. On a
// spinning disk read-ahead keeps the reads in order, and a seek costs more
// than the bytes between two samples; on an SSD or NVMe read-ahead would make
// the device read every byte of the volume to test one sector in eighty, so
// the samples are read as they are with many reads in flight.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvara::platform {

// Where the kernel's device attributes are read from: "/sys" on a running
// system, a folder built by a test elsewhere.
struct SysfsRoot {
  std::filesystem::path Path{"/sys"};
};

enum class ReadPattern {
  ReadAhead,      // the device is told which stretch comes next
  ReadsInFlight,  // no advice: the samples alone, many reads in flight on two queues
};

struct ReadPatternChoice {
  ReadPattern Pattern = ReadPattern::ReadsInFlight;
  // Why, for the user: "the device holding the image is not rotational:
  // /sys/dev/block/254:0/queue/rotational = 0".
  std::string Reason;
};

// The pattern for the block device numbered major:minor: read-ahead only when
// its queue/rotational (a partition's: its disk's) says 1. holds_image words
// the reason for the device under an image file rather than the volume's own.
[[nodiscard]] ReadPatternChoice ChooseReadPatternOfDevice(const SysfsRoot& sysfs,
                                                          unsigned int major, unsigned int minor,
                                                          bool holds_image);

// The pattern for a volume read from path: a block device decides for
// itself, an image file by the device its file system lies on.
[[nodiscard]] ReadPatternChoice ChooseReadPattern(const std::string& path, const SysfsRoot& sysfs);

// "read pattern: samples with reads in flight on two queues, no read-ahead (why)".
[[nodiscard]] std::string DescribeReadPattern(const ReadPatternChoice& choice);

// Bytes [Offset, Offset + Length) of a file.
struct ByteStretch {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

// The parts of [offset, offset + length) of the open file fd that hold data,
// in order. A hole of a sparse image holds none: read ahead, it would only
// fill memory with zeros at the cost of a read. Where the file system cannot
// tell (or fd is a device), the whole stretch.
[[nodiscard]] std::vector<ByteStretch> DataStretches(int fd, std::uint64_t offset,
                                                     std::uint64_t length);

}  // namespace kelvara::platform
