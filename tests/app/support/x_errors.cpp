/*
 * Installs a process-wide Xlib error handler that returns without acting.
 */
#include "app/support/x_errors.h"

#include <X11/Xlib.h>

namespace quorvel::test {

namespace {

int ignore(Display*, XErrorEvent*) { return 0; }

}  // namespace

void ignoreXErrors() { XSetErrorHandler(ignore); }

}  // namespace quorvel::test
