#pragma once
// The mark the results window lays over an icon where files are partly or
// wholly overwritten: a small dot in the icon's lower right corner, red for
// bytes wholly lost, orange for a share of them; a ring instead of a dot
// where the damage lies only further down (a folder's sub-folders).

#include <QIcon>

namespace kelvara::gui {

enum class DamageMark {
  Partly,  // some bytes of the file (or files) are another file's now
  Wholly,  // all of them are
  Below,   // not here, but in folders below
};

// base with the mark over it, at 16 x 16 and 32 x 32; a null base gives the
// mark alone.
[[nodiscard]] QIcon MarkedIcon(const QIcon& base, DamageMark mark);

}  // namespace kelvara::gui
