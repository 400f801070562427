// The note of a resolved name that code page 936 could not hold whole: the
// program's texts are code page 936, so each such character of the resolver's
// name is a "?" in the name box, and the user hears of it rather than finding
// a different name on disk.
#pragma once

#include "commands/window_ops.h"
#include "resolve/share_facts.h"

namespace dorvane {

inline constexpr char kLostCharactersNote[] =
    "注意：文件名称含有代码页 936 无法表示的字符，这些字符已换成“?”；"
    "如需别的名称，请自行修改文件名称。";

// Shows kLostCharactersNote (show_resolve_note) when the facts' name lost characters.
void note_lost_name_characters(WindowOps& window, const ShareFacts& facts);

}  // namespace dorvane
