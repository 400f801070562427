/*
 * Shows resolve notes in 编辑框_解析, including the lost-characters warning.
 */
#include "commands/name_note.h"

namespace dorvane {

void WindowOps::show_resolve_note(const Text& text) {
  // CR LF on both sides sets the note apart as its own line.
  append_control_text(Control::编辑框_解析, concat_text({"\r\n", text, "\r\n"}));
}

void note_lost_name_characters(WindowOps& window, const ShareFacts& facts) {
  if (facts.name_lost_characters) window.show_resolve_note(kLostCharactersNote);
}

}  // namespace dorvane
