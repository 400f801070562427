/*
 * Provides the WinInet HTTP calls over libcurl easy handles and registers them under the name
 * "wininet.dll". A session handle holds agent and proxy, a connection copies the session and adds
 * host and port, and a request copies both into its ExchangeSetup and owns one easy handle.
 * HttpSendRequestA runs the whole exchange and stores the reply; InternetReadFile and
 * HttpQueryInfoA then only read that stored reply. Every handle is the address of an object owned
 * by one mutex-guarded table, which also holds the CA file and limits copied at each send. The
 * error of the last send is kept per thread.
 */
#include "http/blocking_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "core/library_table.h"
#include "http/curl_exchange.h"
#include "http/wininet_constants.h"

namespace dorvane {
namespace {

// The virtual destructor lets the table own every kind of object through one pointer type, and
// lets find tell the kinds apart with dynamic_cast.
struct InternetObject {
  virtual ~InternetObject() = default;
};

struct Session : InternetObject {
  std::string agent;
  std::uint32_t access_type = 0;
  std::string proxy_list;
  std::string bypass_list;
};

struct Connection : InternetObject {
  // A copy, not a link, so the connection keeps working after its session handle is closed.
  Session session;
  std::string host;
  std::int32_t port = 0;
};

// One easy handle per request handle. The whole exchange runs in HttpSendRequestA;
// InternetReadFile then hands out the body that arrived.
struct Request : InternetObject {
  ~Request() override { curl_easy_cleanup(easy); }
  CURL* easy = nullptr;
  ExchangeSetup setup;
  std::string body;  // the request body, kept for libcurl while it sends
  ExchangeReply reply;
  // Index of the next body byte InternetReadFile hands out; set back to 0 at each send.
  std::size_t read_offset = 0;
};

// Handles are plain addresses to the caller; only the ones handed out and not yet
// closed are accepted back, so a stale or foreign handle fails instead of crashing.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<Handle, std::unique_ptr<InternetObject>> live;
  // Copied under the mutex at each send, so a change applies to sends started after it.
  TransportSettings settings;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

// Each thread sees only the result of its own last send.
thread_local ExchangeError last_error;

// The key is the object's own address, which stays unique while the object is owned by the table.
Handle add(std::unique_ptr<InternetObject> object) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  Handle handle = object.get();
  t.live.emplace(handle, std::move(object));
  return handle;
}

// Null both for a handle not in the table and for one of the wrong kind, such as a session handle
// passed where a request is expected.
template <class T>
T* find(Handle handle) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.live.find(handle);
  return it == t.live.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

// A null pointer becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string text_or_empty(const char* text) {
  return text ? text : "";
}

Handle internet_open(const char* agent, std::uint32_t access_type, const char* proxy,
                     const char* proxy_bypass, std::uint32_t /*flags*/) {
  last_error = {};
  auto session = std::make_unique<Session>();
  session->agent = text_or_empty(agent);
  session->access_type = access_type;
  session->proxy_list = text_or_empty(proxy);
  session->bypass_list = text_or_empty(proxy_bypass);
  return add(std::move(session));
}

// User name and password are not supported: nothing of the program sends them.
Handle internet_connect(Handle internet, const char* host, std::int32_t port, const char*,
                        const char*, std::uint32_t service, std::uint32_t, Word) {
  const Session* session = find<Session>(internet);
  // Every rejection here reports CURLE_URL_MALFORMAT as the last error.
  if (!session || !host || !*host || service != wininet::kServiceHttp) {
    last_error = {CURLE_URL_MALFORMAT, 0};
    return nullptr;
  }
  auto connection = std::make_unique<Connection>();
  connection->session = *session;
  connection->host = host;
  connection->port = port;
  return add(std::move(connection));
}

// Referrer and accept types are not supported: the program passes neither.
Handle http_open_request(Handle connection, const char* verb, const char* object_path,
                         const char* version, const char*, const char**, std::uint32_t flags,
                         Word) {
  const Connection* parent = find<Connection>(connection);
  // These failures leave the last error as it was.
  if (!parent) return nullptr;
  auto request = std::make_unique<Request>();
  request->easy = curl_easy_init();
  if (!request->easy) return nullptr;
  ExchangeSetup& setup = request->setup;
  setup.agent = parent->session.agent;
  setup.access_type = parent->session.access_type;
  setup.proxy_list = parent->session.proxy_list;
  setup.bypass_list = parent->session.bypass_list;
  setup.host = parent->host;
  setup.port = parent->port;
  // A null or empty verb, path or version falls back to GET, "/" and HTTP/1.1.
  setup.verb = verb && *verb ? verb : "GET";
  setup.object_path = object_path && *object_path ? object_path : "/";
  setup.version = version && *version ? version : "HTTP/1.1";
  setup.flags = flags;
  return add(std::move(request));
}

std::int32_t http_send_request(Handle handle, const char* headers, std::uint32_t headers_length,
                               const void* optional, std::uint32_t optional_length) {
  Request* request = find<Request>(handle);
  if (!request) return 0;
  std::string_view header_text;
  if (headers) {
    // A length of -1 means the text runs to its NUL.
    header_text = headers_length == 0xFFFFFFFFu ? std::string_view(headers)
                                                : std::string_view(headers, headers_length);
  }
  // Without optional data the body is empty, whatever optional_length says.
  request->body.assign(optional ? static_cast<const char*>(optional) : "",
                       optional ? optional_length : 0);
  request->read_offset = 0;
  TransportSettings settings;
  {
    // Only the copy is taken under the lock, so a long exchange does not hold up calls on other
    // handles.
    std::lock_guard lock(table().mutex);
    settings = table().settings;
  }
  const bool done = perform_exchange(request->easy, request->setup, header_text, request->body,
                                     settings, request->reply);
  // Set on success too, where the code is 0.
  last_error = {request->reply.curl_code, request->reply.os_error};
  return done ? 1 : 0;
}

std::int32_t internet_read_file(Handle handle, void* buffer, std::uint32_t size,
                                std::uint32_t* bytes_read) {
  if (!bytes_read) return 0;
  *bytes_read = 0;
  Request* request = find<Request>(handle);
  // A null buffer is accepted only together with a size of 0.
  if (!request || (!buffer && size > 0)) return 0;
  const std::string& body = request->reply.body;
  // The end of the body shows as success with 0 bytes read. For example, a body of 10 bytes,
  // offset 8 and size 5 give n = 2, and the next call gives 0.
  const std::size_t n = std::min<std::size_t>(size, body.size() - request->read_offset);
  std::memcpy(buffer, body.data() + request->read_offset, n);
  request->read_offset += n;
  *bytes_read = static_cast<std::uint32_t>(n);
  return 1;
}

// Only the raw header block is asked for. Too small a buffer fails and reports the
// length needed (NUL included); no reply at all fails and reports 0.
std::int32_t http_query_info(Handle handle, std::uint32_t info_level, void* buffer,
                             std::uint32_t* buffer_length, std::uint32_t*) {
  const Request* request = find<Request>(handle);
  if (!request || !buffer_length || info_level != wininet::kQueryRawHeadersCrlf) return 0;
  const std::string& block = request->reply.header_block;
  if (block.empty()) {
    *buffer_length = 0;
    return 0;
  }
  // For example, a 40-byte block needs 41; a buffer of 41 gets the block and its NUL, and the
  // length reported back is 40.
  const auto needed = static_cast<std::uint32_t>(block.size() + 1);
  if (!buffer || *buffer_length < needed) {
    *buffer_length = needed;
    return 0;
  }
  std::memcpy(buffer, block.c_str(), needed);
  *buffer_length = needed - 1;
  return 1;
}

std::int32_t internet_close_handle(Handle handle) {
  // Declared before the lock guard, so it is destroyed after the lock is released, and the easy
  // handle is cleaned up without holding the table.
  std::unique_ptr<InternetObject> closing;  // destroyed outside the lock
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.live.find(handle);
  // An unknown handle, or one already closed, returns 0.
  if (it == t.live.end()) return 0;
  closing = std::move(it->second);
  t.live.erase(it);
  return 1;
}

// Linear search of the seven exported names; any other name gives null.
void* lookup(std::string_view name) {
  struct Export {
    std::string_view name;
    void* address;
  };
  static const Export kExports[] = {
      {"InternetOpenA", reinterpret_cast<void*>(&internet_open)},
      {"InternetConnectA", reinterpret_cast<void*>(&internet_connect)},
      {"HttpOpenRequestA", reinterpret_cast<void*>(&http_open_request)},
      {"HttpSendRequestA", reinterpret_cast<void*>(&http_send_request)},
      {"InternetReadFile", reinterpret_cast<void*>(&internet_read_file)},
      {"HttpQueryInfoA", reinterpret_cast<void*>(&http_query_info)},
      {"InternetCloseHandle", reinterpret_cast<void*>(&internet_close_handle)},
  };
  for (const Export& e : kExports) {
    if (e.name == name) return e.address;
  }
  return nullptr;
}

}  // namespace

void register_wininet_transport() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libcurl's global setup has to come before any curl_easy_init, so it is done here before the
    // table can reach http_open_request.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    register_builtin_library("wininet.dll", lookup);
  });
}

void set_wininet_ca_file(std::string path) {
  std::lock_guard lock(table().mutex);
  // Takes effect at the next send, when each request copies the settings.
  table().settings.ca_file = std::move(path);
}

void set_wininet_limits(WininetLimits limits) {
  std::lock_guard lock(table().mutex);
  table().settings.limits = limits;
}

WininetLimits wininet_limits() {
  std::lock_guard lock(table().mutex);
  return table().settings.limits;
}

ExchangeError last_exchange_error() {
  // The calling thread's own value; other threads' sends do not change it.
  return last_error;
}

}  // namespace dorvane
