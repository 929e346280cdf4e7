#include "app/control_keys.h"

#include "app/input.h"

namespace tomekit::app {

namespace key = term::key;

bool HandleControlKey(const term::KeyEvent& ev, Screen& screen, State& state,
                      const ScreenTree& tree, App& app) {
  switch (ev.Key()) {
    case key::CtrlC: {
      // The error popup takes Esc in every state, so Ctrl-C closes it before it can quit.
      const bool inList = !tree.errorPopup->Visible() && GetUIState(state) == IN_MENU;
      const term::KeyEvent instead =
          inList ? term::KeyEvent(key::Rune, U'q') : term::KeyEvent(key::Escape, 0);
      app.HandleKey(instead);
      return true;
    }
    case key::CtrlZ:
      screen.Suspend();
      return true;
    case key::CtrlBackslash:
      return true;
    default:
      return false;
  }
}

}  // namespace tomekit::app
