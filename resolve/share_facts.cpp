/*
 * Reads a resolver reply into ShareFacts: each field is the text between its two markers, cut
 * between characters to its byte limit; only the name is decoded first.
 */
#include "resolve/share_facts.h"

#include "resolve/code_page_chars.h"
#include "resolve/escape_decoding.h"

namespace dorvane {
namespace {

Text field(const Text& reply, std::string_view left, std::string_view right,
           std::size_t max_bytes) {
  return Text(cut_between_chars(text_between(reply, left, right), max_bytes));
}

}  // namespace

ShareFacts read_share_facts(const Text& reply) {
  ShareFacts facts;
  facts.resolver_reply = reply;
  const Text name =
      decode_escapes(text_between(reply, "\"name\": \"", "\", "), facts.name_lost_characters);
  // The name's limit counts decoded bytes, so it is applied after decode_escapes.
  facts.file_name = Text(cut_between_chars(name, kMaxResolvedNameBytes));
  facts.file_size = field(reply, "\"size\": \"", "\"", kMaxSizeBytes);
  facts.download_url = field(reply, "\"download\": \"", "\", ", kMaxAddressBytes);
  facts.file_md5 = field(reply, "\"md5\": \"", "\", ", kMaxMd5Bytes);
  return facts;
}

}  // namespace dorvane
