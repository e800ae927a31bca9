#pragma once
// Preview: one found file copied into a fixed file of the program's private
// temporary folder, to be handed to a viewer. The window asks for the copy,
// then for the viewer, and opens the file through the platform.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scan/scan_observer.h"
#include "engine/scan/scan_session.h"

namespace kelvara::recovery {

// The preview file's name without its extension; the extension is the
// previewed file's own, so each extension has its own preview file.
constexpr std::string_view kPreviewBaseName = "ae02xdc";

// "ae02xdc" followed by the extension of name ("Report.doc" -> "ae02xdc.doc",
// "README" -> "ae02xdc").
[[nodiscard]] std::string PreviewFileName(std::string_view name);

// The size column as a whole number of bytes (64 bits: files of 2 GiB and
// more are previewed like any other); nothing when the text is not a decimal
// integer.
[[nodiscard]] std::optional<std::int64_t> ParseSizeText(std::string_view size_text);

enum class PreviewOutcome {
  Ready,              // the preview file was written (perhaps only in part)
  ViewingImpossible,  // size 0, or no usable catalogue entry: "Viewing impossible!"
  InvalidSize,        // the size column is not a number
  NoTempFolder,       // there is no private temporary folder: nothing happens
  NotCreated,         // the preview file could not be created: nothing happens
};

struct PreviewResult {
  PreviewOutcome Outcome = PreviewOutcome::NotCreated;
  std::string Path;  // the preview file, when Ready
};

// Writes the preview of the file caption of section, whose size column reads
// size_text, into temp_dir (the private temporary folder, ending with "/";
// empty when there is none). results_busy is set while the data is copied; the
// copy stops at its next run when it is cleared from the observer's pump.
[[nodiscard]] PreviewResult WritePreviewFile(engine::ScanSession& session, std::string_view section,
                                             std::string_view caption, std::string_view size_text,
                                             const std::string& temp_dir, bool& results_busy,
                                             engine::ScanObserver& observer);

enum class PreviewViewer {
  DefaultOpener,    // the desktop's default application for the file's type
  PlainTextViewer,  // the default application for plain text
  // A file the default opener would run (a program, a script, ...): the
  // default application for plain text and nothing else.
  PlainTextOnly,
};

// Whether the desktop knows a type for a file-name extension (with its dot; the
// empty extension counts as known and goes to the default opener).
using FileTypeKnown = std::function<bool(std::string_view extension)>;

// The viewer for a preview file of the given name: the plain-text viewer only
// when the default opener would run the file (opener_would_run), else the
// default opener when its extension names a known file type, the plain-text
// viewer otherwise.
[[nodiscard]] PreviewViewer ChoosePreviewViewer(std::string_view name,
                                                const FileTypeKnown& type_known,
                                                bool opener_would_run);

}  // namespace kelvara::recovery
