#include "commands/resolver_address.h"

#include "core/codepage.h"
#include "core/settings.h"

#ifndef DORVANE_RESOLVER_HOST
#error "DORVANE_RESOLVER_HOST names the resolver the program asks"
#endif

namespace dorvane {

std::string_view build_resolver_host() {
  return DORVANE_RESOLVER_HOST;
}

Text resolver_prefix(std::string_view host) {
  return concat_text({"http://", Text(host), "/baidu/?url="});
}

}  // namespace dorvane

namespace dorvane {

Text configured_resolver_prefix() {
  // A host is ASCII: the settings refuse anything else.
  return resolver_prefix(utf8_to_cp936(load_settings().resolver));
}

}  // namespace dorvane
