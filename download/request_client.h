// A request object ("MSXML2.ServerXMLHTTP") as the transfer uses it: its member
// names live here and nowhere else, and every call's failure is checked.
#pragma once

#include <cstdint>

#include "core/automation.h"
#include "core/text.h"

namespace dorvane {

// One reply as the transfer judges it.
struct RangeReply {
  bool failed = false;  // no whole reply: see transport_error / os_error
  std::int32_t transport_error = 0;
  std::int32_t os_error = 0;
  std::int32_t http_version = 0;  // 11, 20, ...
  std::int32_t status = 0;        // 0 when it cannot be read
  Text status_text;
  Text content_range;  // empty when absent
  Text etag;
  Text last_modified;
  Variant body;  // 206 only
};

class RequestClient {
 public:
  explicit RequestClient(const AutomationObject& object) : object_(object) {}

  // open, the seven headers in their order, send. false when any call failed.
  bool send_range_request(const Text& url, const Text& referer, const Text& range);
  // One non-blocking step; true once the reply is whole or the request failed.
  bool ended() const;
  // Blocks until ended or `seconds` pass.
  void wait(double seconds) const;
  void abort() const;
  // The reply; the version and validators only when `first` (they are read
  // once per transfer), the reason phrase only with an error status.
  RangeReply reply(bool first) const;

 private:
  const AutomationObject& object_;
};

}  // namespace dorvane
