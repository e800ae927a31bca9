#pragma once
// Whether a window shows its texts whole: every visible control's text is
// measured with its font against the control's rectangle, and every pair of
// visible sibling controls is checked for overlap. A test lists the problems
// and fails with them, e.g.
//   const QStringList problems = testing::FitProblems(window);
//   QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

#include <QRect>
#include <QSize>
#include <QStringList>

class QMenu;
class QWidget;

namespace kelvara::testing {

// Each text of a visible control of window (its descendants, walked through
// containers but not into Qt's compound controls) that is cut, each control
// that leaves its parent, and each pair of visible siblings that overlap
// (a background that covers its whole parent, such as a skin, is a
// deliberate stack and left out). One line per problem, naming the window,
// the control and its text. Checked: labels (the kit's TextLabel by its own
// measure), the kit's ImageButton captions, check boxes, radio and push
// buttons, tool buttons, every item of a combo box, header sections, and
// line edits' text.
[[nodiscard]] QStringList FitProblems(const QWidget& window);

// Each item of menu whose text (and shortcut) is wider than the menu shows
// it, and the menu itself when it is larger than area. A menu is a window of
// its own: call it while the menu is open, or before, on the menu as built.
[[nodiscard]] QStringList MenuProblems(const QMenu& menu, QSize area);

// The window's frame is larger than area (a screen's available area).
[[nodiscard]] QStringList SizeProblems(const QWidget& window, QSize area);

// The available area of a 1366 x 768 screen with a 32-pixel panel: what the
// windows must fit on a small laptop.
inline constexpr QSize kSmallScreenArea(1366, 768 - 32);

// Sets the offscreen platform to a screen of kSmallScreenArea, so that the
// windows' own bound (the screen's available area) is that area (call before the
// QApplication is made): writes a screen description to a file in the
// temporary folder and names it in QT_QPA_PLATFORM, unless the platform is
// set to something other than "offscreen" already.
void UseSmallOffscreenScreen();

}  // namespace kelvara::testing
