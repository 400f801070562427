/*
 * Drives an automation request object through member calls, checking the automation failure code
 * after each. A transfer sends with send_range_request, polls ended() or blocks in wait(), then
 * reads reply(); abort() cancels.
 */
#include "download/request_client.h"

#include <cmath>

namespace dorvane {
namespace {

// Reports only on the most recent automation call, so it must be checked straight after each one.
bool succeeded() {
  return automation_failure_code() == kAutomationOk;
}

}  // namespace

bool RequestClient::send_range_request(const Text& url, const Text& referer, const Text& range) {
  call_method<void>(object_, "open", "GET", url, true);
  bool ok = succeeded();
  const Text headers[][2] = {
      {"Referer", referer},
      {"Accept", "*/*"},
      {"User-Agent", "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"},
      {"Range", range},
      {"Content-Type", "application/octet-stream"},
      {"Pragma", "no-cache"},
      {"Cache-Control", "no-cache"},
  };
  // Every header is still set after a failure; ok only remembers that one happened.
  for (const auto& [name, value] : headers) {
    call_method<void>(object_, "setRequestHeader", name, value);
    ok = ok && succeeded();
  }
  call_method<void>(object_, "send");
  return ok && succeeded();
}

bool RequestClient::ended() const {
  const double state = get_property<double>(object_, "readyState");
  // readyState arrives as a double, so 4 (complete) is matched within a small tolerance.
  return succeeded() && std::fabs(state - 4) <= 0.0000001;
}

void RequestClient::wait(double seconds) const {
  call_method<bool>(object_, "waitForResponse", seconds);
}

void RequestClient::abort() const {
  call_method<void>(object_, "abort");
}

RangeReply RequestClient::reply(bool first) const {
  RangeReply r;
  r.status = truncate_to_int(get_property<double>(object_, "status"));
  // Taken right after reading status, so it reports that read.
  r.failed = !succeeded();
  if (r.failed) {
    r.transport_error = truncate_to_int(get_property<double>(object_, "transportError"));
    r.os_error = truncate_to_int(get_property<double>(object_, "osError"));
    return r;
  }
  if (first) {
    r.http_version = truncate_to_int(get_property<double>(object_, "httpVersion"));
    r.etag = call_method<Text>(object_, "getResponseHeader", "ETag");
    r.last_modified = call_method<Text>(object_, "getResponseHeader", "Last-Modified");
  }
  if (r.status >= 300) r.status_text = get_property<Text>(object_, "statusText");
  r.content_range = call_method<Text>(object_, "getResponseHeader", "Content-Range");
  // Only a partial-content reply carries a body for the range.
  if (r.status == 206) r.body = get_property<Variant>(object_, "responseBody");
  return r;
}

}  // namespace dorvane
