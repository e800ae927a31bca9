/*
 * Tests the platform before it takes the lock, so a refused platform never reaches the lock; an
 * empty result means the box has already been shown.
 */
#include "shell/startup.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/environment.h"
#include "shell/texts.h"

namespace kelvara::shell {

namespace {
QString ToQString(std::string_view text) {
  // The length is passed along because a string_view need not end in a null byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

void ShowWarningBox(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::Critical, ToQString(caption), ToQString(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

std::optional<platform::InstanceLock> EnterProgram(const WarningBox& box,
                                                   const std::string& lock_path) {
  if (platform::PlatformId() != platform::kNtPlatformId) {
    box(fixed_text::kWrongPlatform, fixed_text::kWarningCaption);
    return std::nullopt;
  }
  auto lock = platform::InstanceLock::Take(lock_path);
  if (lock.state() == platform::InstanceLock::State::HeldByAnother) {
    box(fixed_text::kAlreadyRunning, fixed_text::kWarningCaption);
    return std::nullopt;
  }
  // Any state but HeldByAnother gets here, so a non-empty result does not prove the lock is held.
  return lock;
}

}  // namespace kelvara::shell
