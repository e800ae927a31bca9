#pragma once
// Whether a folder may receive restored files from a volume. Every byte
// written onto the volume being recovered may land on a cluster that still
// holds a file the user wants back, and a destination holding the image file
// being read invites restored files next to (or over) it. Both are refused
// before anything is written.

#include <optional>
#include <string>

#include "platform/system_paths.h"
#include "platform/volume_source.h"

namespace kelvara::recovery {

// Why a destination is refused.
enum class RefusalKind {
  OnVolume,    // it lies on the volume being recovered
  HoldsImage,  // it holds the image file being recovered
  CannotOpen,  // it cannot be opened as a folder (see DestinationProblem)
};

struct Refusal {
  RefusalKind Kind = RefusalKind::CannotOpen;
  // What the reason names beside the destination: the volume's path, the
  // image's path, or the system's text for the failure.
  std::string Detail;
  // The whole reason in English, as the command line tells it.
  std::string Text;
};

// DestinationRefusal with the kind of refusal and what it names.
[[nodiscard]] std::optional<Refusal> CheckDestination(const platform::VolumeSource& source,
                                                      const std::string& destination,
                                                      const platform::SystemPaths& paths = {});

// The reason the destination may not be used for restoring files from
// source, or nothing when it may. The destination need not exist yet: then
// the nearest folder above it that exists decides whether it would lie on
// the volume.
[[nodiscard]] std::optional<std::string> DestinationRefusal(
    const platform::VolumeSource& source, const std::string& destination,
    const platform::SystemPaths& paths = {});

}  // namespace kelvara::recovery
