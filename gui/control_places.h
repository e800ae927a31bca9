#pragma once
// Places of the controls a person reaches first in the two main windows, in
// client pixels (left, top, width, height). The windows' control tables use
// them, and so does anything that must find these controls on the screen
// from outside the program (the whole-program test drives the pointer there).
// Only QRect is needed, so QtCore alone is enough to include this.

#include <QRect>

namespace kelvara::gui::places {

// The main window (500 x 400).
inline constexpr QRect kMainStart(194, 330, 112, 30);  // Start
inline constexpr QRect kMainAbout(438, 3, 16, 16);     // About, second top button
inline constexpr QRect kMainClose(478, 3, 16, 16);     // Close, last top button

// The results window (720 x 550).
inline constexpr QRect kResultsFolderTree(12, 48, 240, 436);
inline constexpr QRect kResultsFileList(256, 48, 449, 436);
inline constexpr QRect kResultsPreview(360, 502, 112, 30);
inline constexpr QRect kResultsRestore(476, 502, 112, 30);
inline constexpr QRect kResultsClose(592, 502, 112, 30);

}  // namespace kelvara::gui::places
