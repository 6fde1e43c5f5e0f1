#pragma once

namespace quorvel::test {

// Xlib's own handler ends the process at the first error, such as the
// harmless BadAtom of a window asking for window-manager state on a display
// without a window manager. The application's framework ignores them; a
// test process, which is no application to it, must do the same itself.
void ignoreXErrors();

}  // namespace quorvel::test
