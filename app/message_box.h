// The Windows message box over QMessageBox: no owner window, modal for the whole program.
#pragma once

#include <cstdint>
#include <functional>

#include "core/text.h"

namespace dorvane {

// A button of the program's own beside the style's: pressing it runs `run` and
// closes the box, which then counts as closed with OK.
struct BoxAction {
  Text caption;
  std::function<void()> run;
};

// Buttons and icon from the Windows style value (plus `action`'s button, when
// given); returns the button pressed: OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4,
// Yes 5, No 6.
std::int32_t show_message_box(const Text& text, std::int32_t style, const Text& title,
                              const BoxAction* action = nullptr);

// The presenter of fatal errors once a window system is up: the box with the error icon.
void present_fatal_box(const Text& title, const Text& text);

}  // namespace dorvane
