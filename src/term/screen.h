#pragma once

#include "term/input.h"
#include "term/surface.h"

namespace tomekit::term {

// The terminal screen as the main loop sees it: the drawing surface (all the widgets see) and the
// input with its queue of events of type E (the application's variant; see TerminalEvent). The
// in-memory screen of the tests is one; a terminal's is a QueuedScreen over the ncurses screen
// (term/terminal.h). Surface is a virtual base, so that a screen may take its drawing from a
// surface class of its own (the in-memory screen does).
template <TerminalEvent E>
class Screen : public virtual Surface, public Input<E> {};

}  // namespace tomekit::term
