/*
 * Decides whether restored files may go to a folder by comparing it with where the source being
 * recovered lives. The volume is tested first, then the image file, then the file behind a loop
 * device, and the first match becomes the refusal. DestinationRefusal runs the same checks and
 * keeps only the text.
 */
#include "recovery/destination_check.h"

#include <filesystem>

#include "platform/live_folder.h"
#include "platform/output_file.h"

namespace kelvara::recovery {

std::optional<Refusal> CheckDestination(const platform::VolumeSource& source,
                                        const std::string& destination,
                                        const platform::SystemPaths& paths) {
  const platform::SourceLocation* location = source.Location();
  // Without a location or a destination there is nothing to compare, so nothing is refused here.
  if (location == nullptr || destination.empty()) {
    return std::nullopt;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path existing = fs::absolute(destination, ec);
  if (ec) {
    return std::nullopt;
  }
  bool exists = fs::exists(existing, ec);
  // Kept before the walk below changes exists: a folder that is not there yet cannot hold the
  // image, so both image checks need the first answer.
  const bool destination_exists = exists;
  // Climbs to the nearest existing folder: with only /mnt/usb present, /mnt/usb/out/new is tried,
  // then /mnt/usb/out, then /mnt/usb. The root has no relative path, which ends the loop.
  while (!exists && existing.has_relative_path()) {
    existing = existing.parent_path();
    exists = fs::exists(existing, ec);
  }
  if (exists && platform::LiesOnVolume(*location, existing.string(), paths)) {
    return Refusal{RefusalKind::OnVolume, source.DisplayPath(),
                   "the destination " + destination + " lies on the volume being recovered (" +
                       source.DisplayPath() +
                       "): every file written there may overwrite a file you want back; choose "
                       "a folder on another disk"};
  }
  if (destination_exists && platform::LiesBelow(location->Path, destination)) {
    return Refusal{RefusalKind::HoldsImage, location->Path,
                   "the destination " + destination + " holds the image being recovered (" +
                       location->Path + "); choose a folder that does not contain it"};
  }
  // A loop device stands for its backing image: the same folders are refused.
  if (const auto backing = platform::LoopBackingFile(location->Path, paths);
      backing && destination_exists && platform::LiesBelow(*backing, destination)) {
    return Refusal{RefusalKind::HoldsImage, *backing,
                   "the destination " + destination + " holds the image " + *backing +
                       " behind the loop device being recovered (" + location->Path +
                       "); choose a folder that does not contain it"};
  }
  return std::nullopt;
}

std::optional<std::string> DestinationRefusal(const platform::VolumeSource& source,
                                              const std::string& destination,
                                              const platform::SystemPaths& paths) {
  std::optional<Refusal> refusal = CheckDestination(source, destination, paths);
  if (!refusal) {
    return std::nullopt;
  }
  return std::move(refusal->Text);
}

}  // namespace kelvara::recovery
