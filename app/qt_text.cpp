/*
 * Converts text between the program's code page 936 strings and Qt's UTF-16 QString, either
 * plainly or with native escapes for names the code page lacks, and adapts line breaks: Windows
 * breaks become "\n" going into Qt and go back as "\r\n" coming out.
 */
#include "app/qt_text.h"

#include "core/codepage.h"
#include "core/native_text.h"

namespace dorvane {
namespace {

QString with_qt_line_breaks(QString text) {
  // Pairs are replaced before lone "\r", so "a\r\nb" gives one break, not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

QString to_qstring(std::string_view text) {
  return QString::fromStdU16String(cp936_to_utf16(text));
}

Text from_qstring(const QString& text) {
  return utf16_to_cp936(text.toStdU16String());
}

QString to_qstring_native(std::string_view text) {
  return QString::fromStdU16String(text_to_utf16_native(text));
}

Text from_qstring_native(const QString& text) {
  return utf16_to_text_native(text.toStdU16String());
}

QString to_qstring_lines(std::string_view text) {
  return with_qt_line_breaks(to_qstring(text));
}

QString to_qstring_native_lines(std::string_view text) {
  return with_qt_line_breaks(to_qstring_native(text));
}

Text from_qstring_lines(const QString& text) {
  QString windows = text;
  windows.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return from_qstring(windows);
}

}  // namespace dorvane
