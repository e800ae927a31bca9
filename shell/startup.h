#pragma once
// The program's entry checks: the platform test and the single running
// instance. Both run before any window exists and answer with a plain message
// box captioned "Warning".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance_lock.h"

namespace kelvara::shell {

// Shows text in a box with the given caption and waits for it to close.
using WarningBox = std::function<void(std::string_view text, std::string_view caption)>;

// The box of the real program: a QMessageBox with the error icon, owned by the
// active window (there is none at start-up). Needs a QApplication.
void ShowWarningBox(std::string_view text, std::string_view caption);

// Refuses a foreign platform ("Program run under Windows 2000 or later!") and a
// second instance ("Program already running!"), each with one box. Otherwise
// returns the instance lock, which the caller keeps for the life of the
// process. A lock that cannot be taken for another reason (no lock file can
// be made) does not stop the program.
[[nodiscard]] std::optional<platform::InstanceLock> EnterProgram(
    const WarningBox& box, const std::string& lock_path = platform::InstanceLockPath());

}  // namespace kelvara::shell
