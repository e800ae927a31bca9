/*
 * Passes a local path to the desktop; the plain-text route falls back to the handler for the
 * file's own type when launching the text application fails.
 */
#include "platform/qt/shell_open.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/qt/default_application.h"

namespace kelvara::platform {

namespace {
constexpr const char* kPlainTextType = "text/plain";
}  // namespace

void ShellOpen(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void OpenInPlainTextViewer(const std::string& path) {
  if (!LaunchDefaultApplication(kPlainTextType, path)) {
    ShellOpen(path);
  }
}

}  // namespace kelvara::platform
