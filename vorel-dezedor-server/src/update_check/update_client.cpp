#include "update_check/update_client.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include <boost/beast/http/status.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::server {
namespace {

constexpr long max_redirects = 5;
constexpr long connect_timeout_ms = 15'000;
constexpr long request_timeout_ms = 30'000;  // from the request to the last byte of the body

// What the callbacks learn during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  std::size_t limit = 0;
  std::string body;
  std::optional<std::uint64_t> announced_length;
  bool too_large = false;
  bool refused_status = false;
};

long response_status(CURL* handle) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Sees every header line of every response, redirects included; the announced length is
// checked once the headers of a successful response are complete, before any body arrives.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    transfer.announced_length.reset();
    return length;
  }
  if (trim_blanks(line).empty()) {
    if (is_success(response_status(transfer.handle)) && transfer.announced_length &&
        *transfer.announced_length > transfer.limit) {
      transfer.too_large = true;
      return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos &&
      platform::equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
    const auto value = trim_blanks(line.substr(colon + 1));
    std::uint64_t announced = 0;
    auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
    if (error == std::errc::result_out_of_range) {
      announced = std::numeric_limits<std::uint64_t>::max();
    } else if (error != std::errc{} || stop != value.data() + value.size()) {
      return length;  // not a number: curl itself refuses the response
    }
    transfer.announced_length = announced;
  }
  return length;
}

// Returning less than `count` ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!is_success(response_status(transfer.handle))) {
    transfer.refused_status = true;  // the body of a refused response is not wanted
    return 0;
  }
  if (length > transfer.limit - transfer.body.size()) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string error_chain_text(const ChainedError& error) {
  std::string text = error.message;
  for (const auto& cause : error.causes) {
    text += ": ";
    text += cause;
  }
  return text;
}

std::string status_text(long status) {
  namespace http = boost::beast::http;
  auto known = status >= 0 && status <= std::numeric_limits<unsigned>::max()
                   ? http::int_to_status(static_cast<unsigned>(status))
                   : http::status::unknown;
  // Beast also names three codes that some vendors use (444, 499, 599); they are not
  // registered, so they get no phrase here.
  if (known == http::status::connection_closed_without_response ||
      known == http::status::client_closed_request ||
      known == http::status::network_connect_timeout_error) {
    known = http::status::unknown;
  }
  if (known == http::status::unknown) {
    return fmt::format("{} <unknown status code>", status);
  }
  const auto reason = http::obsolete_reason(known);
  return fmt::format("{} {}", status, std::string_view(reason.data(), reason.size()));
}

void UpdateClient::HandleDeleter::operator()(void* handle) const noexcept {
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

std::expected<std::string, std::string> UpdateClient::get(const std::string& url,
                                                          std::size_t max_body_bytes) {
  auto* handle = static_cast<CURL*>(handle_.get());
  Transfer transfer{.handle = handle, .limit = max_body_bytes};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(handle);
  const long status = response_status(handle);
  // The buffers above die with this call; the handle must not point at them afterwards.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);

  if (transfer.too_large) {
    return std::unexpected(fmt::format("{}: larger than {} bytes", url, max_body_bytes));
  }
  if (transfer.refused_status || (code == CURLE_OK && !is_success(status))) {
    return std::unexpected(fmt::format("{}: HTTP {}", url, status_text(status)));
  }
  if (code != CURLE_OK) {
    ChainedError error{.message = curl_easy_strerror(code), .causes = {}};
    if (detail[0] != '\0' && error.message != detail) {
      error.causes.emplace_back(detail);
    }
    return std::unexpected(fmt::format("{}: {}", url, error_chain_text(error)));
  }
  return std::move(transfer.body);
}

std::expected<UpdateClient, std::string> build_update_client(bool allow_plain_http,
                                                             std::string_view user_agent) {
  global_init_once();
  const auto* version = curl_version_info(CURLVERSION_NOW);
  if (version == nullptr || (version->features & CURL_VERSION_SSL) == 0) {
    return std::unexpected(std::string("TLS: libcurl was built without TLS support"));
  }
  UpdateClient client(curl_easy_init());
  auto* handle = static_cast<CURL*>(client.handle_.get());
  if (handle == nullptr) {
    return std::unexpected(
        std::string("the HTTP client could not be built: curl_easy_init failed"));
  }
  // Certificates come from the system's CA bundle, libcurl's default.
  if (CURLcode code = curl_easy_setopt(handle, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
      code != CURLE_OK) {
    return std::unexpected(fmt::format("TLS: {}", curl_easy_strerror(code)));
  }
  const char* protocols = allow_plain_http ? "http,https" : "https";
  const std::string agent(user_agent);
  for (CURLcode code : {
           curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols),
           curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols),
           curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
           curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects),
           curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms),
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request_timeout_ms),
           curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str()),
           curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),  // the check runs off the main thread
       }) {
    if (code != CURLE_OK) {
      return std::unexpected(
          fmt::format("the HTTP client could not be built: {}", curl_easy_strerror(code)));
    }
  }
  return client;
}

}  // namespace vorel::server
