/*
 * Tests the check that lets one program instance run at a time, first inside one process with a
 * lock file of its own, then across real processes. EnterProgram returns an optional that holds
 * the lock while it has a value; an empty one means refusal, after the warning callback has been
 * called. The process test relies on ChildProcess and on the child role in the test binary's main.
 * The last test opens the real message box and reads it while it is on screen.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <utility>
#include <vector>

#include "tests/fixtures/temp_folder.h"
#include "tests/shell/instance_child.h"

namespace kelvara::shell {
namespace {

using testing::ChildProcess;
using testing::TempFolder;

struct ShownBox {
  std::string text;
  std::string caption;
};

// Stands in for the message box and remembers what it was asked to show.
struct RecordingBox {
  std::vector<ShownBox> shown;
  WarningBox Box() {
    // The callback keeps a pointer to this object, so the recorder must outlive it and stay in
    // place. The views are copied because their text need not last beyond the call.
    return [this](std::string_view text, std::string_view caption) {
      shown.push_back({std::string{text}, std::string{caption}});
    };
  }
};

TEST(EnterProgram, SecondEntryInTheSameLogonIsRefused) {
  TempFolder temp;
  const std::string lock_path = temp / "Kelvara.lock";
  RecordingBox box;
  auto first = EnterProgram(box.Box(), lock_path);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(box.shown.empty());

  EXPECT_FALSE(EnterProgram(box.Box(), lock_path).has_value());
  ASSERT_EQ(box.shown.size(), 1U);
  EXPECT_EQ(box.shown[0].text, "Program already running!");
  EXPECT_EQ(box.shown[0].caption, "Warning");

  // Destroying the held value gives the lock back, with no separate release call.
  first.reset();
  EXPECT_TRUE(EnterProgram(box.Box(), lock_path).has_value()) << "free again after the first ends";
  EXPECT_EQ(box.shown.size(), 1U);
}

TEST(EnterProgram, ALockThatCannotBeMadeDoesNotStopTheProgram) {
  TempFolder temp;
  RecordingBox box;
  // The folder "missing" is never created, so the lock file cannot be made; this counts as
  // permission to start, without a warning.
  EXPECT_TRUE(EnterProgram(box.Box(), temp / "missing/Kelvara.lock").has_value());
  EXPECT_TRUE(box.shown.empty());
}

// Real processes: the lock is held by a running program and given back by
// the system when that program dies, without any clean-up of its own.
TEST(EnterProgram, ASecondProcessIsRefusedUntilTheFirstEnds) {
  TempFolder runtime;
  // All three children get the same fresh runtime folder, so they compete with each other and not
  // with a program in the user's session.
  const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.Path().string()};

  ChildProcess first({testing::kEnterProgramChildFlag, "hold"}, env);
  // Waiting for this line guarantees that the first child already has the lock; otherwise the
  // second could win the race.
  ASSERT_EQ(first.ReadLine(), "started");

  ChildProcess second({testing::kEnterProgramChildFlag}, env);
  EXPECT_EQ(second.ReadAll(), "Warning: Program already running!\n");
  EXPECT_EQ(second.Wait(), testing::kRefusedExitCode);

  first.Kill();
  // Wait returns only after the process is gone, so the third child cannot start too early.
  // SIGKILL gives -9 here.
  EXPECT_LT(first.Wait(), 0) << "the first instance was killed, not ended cleanly";

  ChildProcess third({testing::kEnterProgramChildFlag}, env);
  EXPECT_EQ(third.ReadAll(), "started\n");
  EXPECT_EQ(third.Wait(), 0);
}

TEST(WarningBox, IsAnErrorBoxWithTheCaption) {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Queued beforehand because ShowWarningBox blocks until the box closes. The timer fires inside
  // the box's own event loop, copies its properties and accepts it, which lets the call return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->accept();
  });
  ShowWarningBox("Program already running!", "Warning");
  EXPECT_EQ(title, "Warning");
  EXPECT_EQ(text, "Program already running!");
  EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
}  // namespace kelvara::shell
