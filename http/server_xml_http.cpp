// The "MSXML2.ServerXMLHTTP" class: the members the program calls by name,
// over one PooledRequest per object, in the thread's request pool. The
// transfer engine does not come through here; its range requests are typed
// (http/curl_range_request.h) over the same PooledRequest.
#include "http/server_xml_http.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/automation.h"
#include "http/pooled_request.h"
#include "http/request_pool.h"
#include "http/wire_text.h"

namespace dorvane {
namespace {

// True only when the caller left this argument out, which the Variant marks by holding the Omitted
// alternative.
bool omitted(const Variant& argument) {
  return std::holds_alternative<Omitted>(argument.value);
}

// An omitted argument gives nullopt, which every caller turns into kHttpBadArgument; any other
// value goes through variant_to_string.
std::optional<std::u16string> text_argument(const Variant& argument) {
  if (omitted(argument)) return std::nullopt;
  return variant_to_string(argument);
}

// Accepts only a non-empty run of letters, digits and the listed punctuation, so "X-Id" passes
// while "X Id", "X:Id" or "" fail.
bool is_header_name(std::u16string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
  });
}

// Trims spaces and tabs at both ends only, so "  a b\t" gives "a b" and an all-blank string gives
// an empty view; the view points into `s`.
std::u16string_view trim_spaces(std::u16string_view s) {
  const auto first = s.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(u" \t") - first + 1);
}

class ServerXmlHttp final : public AutomationServer {
 public:
  // The CA file is read here, once, so a later set_server_xml_http_ca_file call changes only
  // objects built after it.
  ServerXmlHttp() : pool_(RequestPool::of_this_thread()), transfer_(pool_, request_ca_file()) {}

  const MemberTable* members() const override;
  bool run() override { return transfer_.ok(); }

  // The table gives open three arguments, so args[0] to args[2] are there. An omitted async means
  // false, while an async that variant_to_bool cannot convert is a bad argument.
  std::int32_t open(std::span<Variant> args, Variant&) {
    const std::optional<std::u16string> method = text_argument(args[0]);
    const std::optional<std::u16string> url = text_argument(args[1]);
    std::optional<bool> async = false;
    if (!omitted(args[2])) async = variant_to_bool(args[2]);
    if (!method || !url || !async) return kHttpBadArgument;
    // The address is percent-encoded first, and async_ is set only after the transfer accepts it,
    // so a rejected open keeps the earlier mode.
    if (!transfer_.open(utf16_to_utf8(*method), encode_request_url(*url))) return kHttpBadArgument;
    async_ = *async;
    return kAutomationOk;
  }

  std::int32_t set_request_header(std::span<Variant> args, Variant&) {
    const std::optional<std::u16string> name = text_argument(args[0]);
    const std::optional<std::u16string> raw_value = text_argument(args[1]);
    if (!name || !raw_value || !is_header_name(*name)) return kHttpBadArgument;
    const std::u16string_view value = trim_spaces(*raw_value);
    // A line break would let the value write header lines of its own.
    if (value.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos) {
      return kHttpBadArgument;
    }
    // libcurl drops "Name:" without a value; "Name;" sends it empty.
    std::string line = utf16_to_utf8(*name);
    // For name "X-A", value "" gives "X-A;" and value " 1 " gives "X-A: 1".
    line += value.empty() ? ";" : ": " + utf16_to_utf8(value);
    // Any refusal by the transfer is reported as a wrong state, not as a bad argument.
    return transfer_.add_header(std::move(line)) ? kAutomationOk : kHttpWrongState;
  }

  std::int32_t send(std::span<Variant>, Variant&) {
    if (!transfer_.send()) return kHttpWrongState;
    // In synchronous mode this blocks with no limit until the request ends, failed or not; the
    // result of wait is not needed then.
    if (!async_) wait(-1);
    return kAutomationOk;
  }

  std::int32_t ready_state(std::span<Variant>, Variant& result) {
    // Reading it moves the request one non-blocking step.
    if (transfer_.sent() && !transfer_.ended()) pool_->drive(pool_->wait(0, {}));
    result.value = std::int32_t{transfer_.ready_state()};
    return kAutomationOk;
  }

  // An omitted limit means -1, no limit; a value that does not convert is a bad argument, and
  // calling before send is a wrong state.
  std::int32_t wait_for_response(std::span<Variant> args, Variant& result) {
    std::optional<double> seconds = -1.0;
    if (!omitted(args[0])) seconds = variant_to_number(args[0]);
    if (!seconds) return kHttpBadArgument;
    if (!transfer_.sent()) return kHttpWrongState;
    result.value = wait(*seconds);
    return kAutomationOk;
  }

  std::int32_t abort(std::span<Variant>, Variant&) {
    transfer_.abort();
    return kAutomationOk;
  }

  std::int32_t status(std::span<Variant>, Variant& result) {
    // status and statusText read nothing until reply_check passes, and a failed request never
    // reaches the read.
    const std::int32_t check = reply_check();
    if (check == kAutomationOk) result.value = std::int32_t{transfer_.status()};
    return check;
  }

  std::int32_t status_text(std::span<Variant>, Variant& result) {
    const std::int32_t check = reply_check();
    if (check == kAutomationOk) result.value = decode_wire_text(transfer_.reason());
    return check;
  }

  std::int32_t response_body(std::span<Variant>, Variant& result) {
    const std::int32_t check = reply_check();
    if (check != kAutomationOk) return check;
    // A head that is read is not enough: while the body is still arriving the caller gets
    // kHttpNoReply, never part of a body.
    if (transfer_.state() != PooledRequest::State::kComplete) return kHttpNoReply;
    result.value = ByteArray{transfer_.body()};
    return kAutomationOk;
  }

  std::int32_t get_response_header(std::span<Variant> args, Variant& result) {
    const std::optional<std::u16string> name = text_argument(args[0]);
    // The name is checked before the reply state. A name that is not a header token then gives an
    // empty string, just as an absent header does.
    if (!name) return kHttpBadArgument;
    const std::int32_t check = reply_check();
    if (check != kAutomationOk) return check;
    const std::optional<std::string> value =
        is_header_name(*name) ? transfer_.header(utf16_to_utf8(*name)) : std::nullopt;
    result.value = value ? decode_wire_text(*value) : std::u16string();
    return kAutomationOk;
  }

  std::int32_t transport_error(std::span<Variant>, Variant& result) {
    // This and the two getters after it skip reply_check, so they still answer after a failure,
    // which is how the cause stays readable.
    result.value = std::int32_t{transfer_.result()};
    return kAutomationOk;
  }

  std::int32_t os_error(std::span<Variant>, Variant& result) {
    result.value = std::int32_t{transfer_.os_error()};
    return kAutomationOk;
  }

  std::int32_t http_version(std::span<Variant>, Variant& result) {
    result.value = std::int32_t{transfer_.http_version()};
    return kAutomationOk;
  }

 private:
  // Moves the pool until this request ends or `seconds` pass (negative: no
  // limit); true when it ended.
  bool wait(double seconds) {
    const Clock& clock = pool_->clock();
    // ceil rounds up, so 0.0015 seconds gives 2 ms; with a negative limit the deadline is computed
    // but never used.
    const std::int64_t deadline =
        clock.now_ms() + static_cast<std::int64_t>(std::ceil(seconds * 1000));
    while (!transfer_.ended()) {
      // The pool waits in slices of at most one second. A limit of 2.5 seconds gives waits of
      // 1000, 1000 and then about 500 ms.
      int wait_ms = 1000;
      if (seconds >= 0) {
        const std::int64_t remaining = deadline - clock.now_ms();
        // With a limit of 0 the remaining time is already 0, so the result is false without
        // driving the pool, unless the request had already ended.
        if (remaining <= 0) return false;
        wait_ms = static_cast<int>(std::min<std::int64_t>(remaining, 1000));
      }
      // Driving the shared pool also moves the other objects' requests on this thread.
      pool_->drive(pool_->wait(wait_ms, {}));
    }
    return true;
  }

  // Whether the reply head can be read: a request that failed never shows
  // what it got, so that a cut-off body cannot pass for a whole one.
  std::int32_t reply_check() const {
    // Failure is checked first, so a failed request reports kHttpRequestFailed even when its head
    // had arrived.
    if (transfer_.state() == PooledRequest::State::kFailed) return kHttpRequestFailed;
    return transfer_.head_read() ? kAutomationOk : kHttpNoReply;
  }

  // The shared pointer keeps the thread's pool alive for as long as this object lives.
  std::shared_ptr<RequestPool> pool_;
  PooledRequest transfer_;
  bool async_ = false;
};

template <std::int32_t (ServerXmlHttp::*method)(std::span<Variant>, Variant&)>
std::int32_t dispatch(AutomationServer& self, std::span<Variant> args, Variant& result) {
  // The cast holds because only ServerXmlHttp's own member table names these handlers.
  return (static_cast<ServerXmlHttp&>(self).*method)(args, result);
}

const MemberTable* ServerXmlHttp::members() const {
  using K = MemberKind;
  // Built once, on the first call. Each count column matches how many args entries its handler
  // indexes, for example open reads args[0] to args[2].
  static const MemberTable table{
      {"open", K::kMethod, 3, false, &dispatch<&ServerXmlHttp::open>},
      {"setRequestHeader", K::kMethod, 2, false, &dispatch<&ServerXmlHttp::set_request_header>},
      {"send", K::kMethod, 0, false, &dispatch<&ServerXmlHttp::send>},
      {"readyState", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::ready_state>},
      {"waitForResponse", K::kMethod, 1, false, &dispatch<&ServerXmlHttp::wait_for_response>},
      {"abort", K::kMethod, 0, false, &dispatch<&ServerXmlHttp::abort>},
      {"status", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::status>},
      {"statusText", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::status_text>},
      {"responseBody", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::response_body>},
      {"getResponseHeader", K::kMethod, 1, false, &dispatch<&ServerXmlHttp::get_response_header>},
      {"httpVersion", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::http_version>},
      {"osError", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::os_error>},
      {"transportError", K::kPropertyGet, 0, false, &dispatch<&ServerXmlHttp::transport_error>},
  };
  return &table;
}

ObjectRef make_server_xml_http() {
  return std::make_shared<ServerXmlHttp>();
}

}  // namespace

void register_server_xml_http() {
  register_automation_class(kServerXmlHttpProgId, kServerXmlHttpClassId, &make_server_xml_http);
}

void set_server_xml_http_ca_file(std::string path) {
  // The path is stored for request_ca_file(), which each object's constructor reads.
  set_request_ca_file(std::move(path));
}

}  // namespace dorvane
