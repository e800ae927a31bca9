/*
 * Copies one catalogue entry's data into the preview file and picks the viewer for it.
 * WritePreviewFile turns down a bad size, an unusable record or a missing folder before it reaches
 * ReplaceFile, so none of those refusals creates a preview file. ChoosePreviewViewer touches no
 * file and works only from the name and what its caller tells it.
 */
#include "recovery/preview.h"

#include <charconv>

#include "platform/output_file.h"
#include "recovery/file_restorer.h"
#include "recovery/restore_commands.h"

namespace kelvara::recovery {

std::string PreviewFileName(std::string_view name) {
  return std::string(kPreviewBaseName) + NameExtension(name);
}

std::optional<std::int64_t> ParseSizeText(std::string_view size_text) {
  std::int64_t size = 0;
  const char* end = size_text.data() + size_text.size();
  const auto [stop, error] = std::from_chars(size_text.data(), end, size);
  // Parsing stops at the first character that is no digit, so "12 KB" leaves stop at the space,
  // short of end, and gives nothing. A number too large for 64 bits sets error.
  if (size_text.empty() || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return size;
}

PreviewResult WritePreviewFile(engine::ScanSession& session, std::string_view section,
                               std::string_view caption, std::string_view size_text,
                               const std::string& temp_dir, bool& results_busy,
                               engine::ScanObserver& observer) {
  const std::optional<std::int64_t> size = ParseSizeText(size_text);
  if (!size) {
    return {PreviewOutcome::InvalidSize, {}};
  }
  if (*size == 0) {
    return {PreviewOutcome::ViewingImpossible, {}};
  }
  const std::int64_t offset =
      UsableRecordOffset(session, session.Catalog.FindEntry(section, caption));
  if (offset == 0) {
    return {PreviewOutcome::ViewingImpossible, {}};
  }
  if (temp_dir.empty()) {
    return {PreviewOutcome::NoTempFolder, {}};
  }
  const std::optional<platform::OutputFolder> folder = platform::OutputFolder::OpenOwn(temp_dir);
  if (!folder) {
    return {PreviewOutcome::NoTempFolder, {}};
  }
  std::optional<platform::OutputFile> file = folder->ReplaceFile(PreviewFileName(caption));
  if (!file) {
    return {PreviewOutcome::NotCreated, {}};
  }
  PreviewResult result{PreviewOutcome::Ready, file->Path()};
  // Set before the copy, which would otherwise stop ahead of its first run.
  results_busy = true;
  // What could be copied is shown, as after a read failure; the outcome is not
  // reported.
  (void)CopyFileData(session, offset, *file, observer, results_busy);
  results_busy = false;
  return result;
}

PreviewViewer ChoosePreviewViewer(std::string_view name, const FileTypeKnown& type_known,
                                  bool opener_would_run) {
  // Tested before the extension, so that a known type cannot send such a file to the default
  // opener.
  if (opener_would_run) {
    return PreviewViewer::PlainTextOnly;
  }
  const std::string extension = NameExtension(name);
  // Without a type_known callback, every non-empty extension counts as unknown.
  if (extension.empty() || (type_known && type_known(extension))) {
    return PreviewViewer::DefaultOpener;
  }
  return PreviewViewer::PlainTextViewer;
}

}  // namespace kelvara::recovery
