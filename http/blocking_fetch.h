// A blocking fetch over libcurl's easy interface, one exchange per call: the
// WinInet functions the request exchange calls (InternetOpenA ...
// InternetCloseHandle), registered with the library function table as the
// built-in library "wininet.dll".
#pragma once

#include <cstddef>
#include <string>

namespace dorvane {

// Registers "wininet.dll" with the library function table. Only the first call
// does anything, so every caller may make sure of it before its first table call.
void register_wininet_transport();

// Certificate authorities trusted for https instead of the system's (PEM file);
// empty: the system's. For tests with a CA of their own.
void set_wininet_ca_file(std::string path);

// How long a request may wait for its connection, and how long it may go without
// receiving a byte before it is given up. Optionally (0: no bound) how long the
// whole exchange may take, and how long the reply body may grow: a longer body ends
// the exchange with one byte beyond the bound kept, so the caller can tell.
struct WininetLimits {
  long connect_timeout_seconds = 30;
  long stall_seconds = 30;
  long total_seconds = 0;
  std::size_t max_body_bytes = 0;
};
void set_wininet_limits(WininetLimits limits);
WininetLimits wininet_limits();

// How the last exchange of the calling thread ended, as GetLastError tells on
// Windows: libcurl's result code (a CURLcode, 0 when the exchange succeeded) and
// the system's error number libcurl saw. InternetOpenA starts afresh at 0.
struct ExchangeError {
  int curl_code = 0;
  int os_error = 0;
};
ExchangeError last_exchange_error();

}  // namespace dorvane
