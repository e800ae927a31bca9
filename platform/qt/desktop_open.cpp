/*
 * Hands targets to the desktop by two routes: Qt's URL opening, which goes by the target itself,
 * and a GIO launch of the text/plain default, which ignores the file's own type.
 */
#include "platform/qt/desktop_open.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/open_command.h"
#include "platform/qt/default_application.h"

namespace kelvara::platform {

void ShellOpen(std::string_view target) {
  if (target.empty()) {
    return;
  }
  const QString text = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
  // fromLocalFile keeps "#" and "?" as part of the name; parsed as an address, "/a#b" would lose
  // "b" to the fragment.
  const QUrl url = target.front() == '/' ? QUrl::fromLocalFile(text) : QUrl(text);
  QDesktopServices::openUrl(url);  // the outcome is not checked
}

namespace {
constexpr std::string_view kPlainTextType = "text/plain";
}  // namespace

void OpenInPlainTextViewer(const std::string& path) {
  if (!LaunchDefaultApplication(kPlainTextType, path)) {
    ShellOpen(path);
  }
}

// Does not fall back to ShellOpen, which would choose by the file's own type and might run it.
bool OpenAsPlainTextOnly(const std::string& path) {
  if (IsProgramLoaderCommand(DefaultApplicationCommand(kPlainTextType))) {
    return false;
  }
  return LaunchDefaultApplication(kPlainTextType, path);
}

}  // namespace kelvara::platform
