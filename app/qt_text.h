// Texts crossing between the program (code page 936) and Qt (UTF-16).
#pragma once

#include <QString>
#include <string_view>

#include "core/text.h"

namespace dorvane {

QString to_qstring(std::string_view text);
Text from_qstring(const QString& text);

// For the names of the user's own system (the folder and name boxes, the target
// path shown in the progress label): a character the code page lacks crosses as
// a native escape (core/native_text.h) instead of becoming "?".
QString to_qstring_native(std::string_view text);
Text from_qstring_native(const QString& text);

// A Windows line break ("\r\n") and a lone "\r" become "\n", which Qt draws as a line break.
QString to_qstring_lines(std::string_view text);
QString to_qstring_native_lines(std::string_view text);
// Every "\n" becomes "\r\n", as a Windows edit box reports its lines.
Text from_qstring_lines(const QString& text);

}  // namespace dorvane
