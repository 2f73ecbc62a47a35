#include "http/trace_context.hpp"

#include <cstddef>
#include <vector>

#include <vorel/platform/utf8_text.hpp>

#include "http/header_text.hpp"

namespace vorel::server {
namespace {

constexpr std::size_t max_header_bytes = 512;
constexpr std::size_t traceparent_length = 55;
constexpr std::size_t max_trace_state_members = 32;

bool is_lower_hex(std::string_view text) noexcept {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool all_zero(std::string_view text) noexcept { return text.find_first_not_of('0') == std::string_view::npos; }

std::string_view trim_ows(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_key_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '*' || c == '/' || c == '@';
}

// A tracestate key: a simple key (lower-case letter or digit first, up to 256 bytes) or a
// multi-tenant key "tenant@system" (tenant up to 241 bytes, system up to 14).
bool is_valid_key(std::string_view key) noexcept {
  if (key.empty() || key.size() > 256) return false;
  for (const char c : key) {
    if (!is_key_char(c)) return false;
  }
  const auto at = key.find('@');
  if (at == std::string_view::npos) {
    return (key.front() >= 'a' && key.front() <= 'z') || (key.front() >= '0' && key.front() <= '9');
  }
  const std::string_view tenant = key.substr(0, at);
  const std::string_view system = key.substr(at + 1);
  if (tenant.empty() || tenant.size() > 241 || system.empty() || system.size() > 14) return false;
  if (system.find('@') != std::string_view::npos) return false;
  if (!((tenant.front() >= 'a' && tenant.front() <= 'z') || (tenant.front() >= '0' && tenant.front() <= '9'))) return false;
  return system.front() >= 'a' && system.front() <= 'z';
}

// A value: up to 256 printable bytes other than ',' and '=', not ending in a space.
bool is_valid_value(std::string_view value) noexcept {
  if (value.empty() || value.size() > 256 || value.back() == ' ') return false;
  for (const char c : value) {
    if (c < 0x20 || c > 0x7e || c == ',' || c == '=') return false;
  }
  return true;
}

// Parses a tracestate list; returns the members re-joined with ",", or none when it is invalid.
std::optional<std::string> parse_trace_state(std::string_view text) {
  std::vector<std::string_view> members;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view member = trim_ows(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!member.empty()) {
      const std::size_t equals = member.find('=');
      if (equals == std::string_view::npos || !is_valid_key(member.substr(0, equals)) ||
          !is_valid_value(member.substr(equals + 1))) {
        return std::nullopt;
      }
      for (const std::string_view seen : members) {
        if (seen.substr(0, seen.find('=')) == member.substr(0, equals)) return std::nullopt;  // duplicate key
      }
      members.push_back(member);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::string joined;
  for (const std::string_view member : members) {
    if (!joined.empty()) joined += ',';
    joined += member;
  }
  return joined;
}

}  // namespace

std::optional<RemoteTraceContext> parse_trace_context(std::optional<std::string_view> traceparent,
                                                      std::optional<std::string_view> tracestate) {
  if (!traceparent || !is_header_text(*traceparent) || traceparent->size() > max_header_bytes) return std::nullopt;
  const std::string_view value = platform::trim_unicode_space(*traceparent);
  if (value.size() < traceparent_length) return std::nullopt;
  const std::string_view version = value.substr(0, 2);
  if (!is_lower_hex(version) || version == "ff") return std::nullopt;
  if (version == "00" ? value.size() != traceparent_length
                      : value.size() != traceparent_length && value[traceparent_length] != '-') {
    return std::nullopt;
  }
  if (value[2] != '-' || value[35] != '-' || value[52] != '-') return std::nullopt;
  const std::string_view trace_id = value.substr(3, 32);
  const std::string_view span_id = value.substr(36, 16);
  const std::string_view flags = value.substr(53, 2);
  if (!is_lower_hex(trace_id) || !is_lower_hex(span_id) || !is_lower_hex(flags)) return std::nullopt;
  if (all_zero(trace_id) || all_zero(span_id)) return std::nullopt;

  RemoteTraceContext context{std::string(trace_id), std::string(span_id), std::string(flags), {}};
  if (tracestate && is_header_text(*tracestate) && tracestate->size() <= max_header_bytes) {
    std::size_t members = 1;
    for (const char c : *tracestate) members += c == ',' ? 1 : 0;
    if (members <= max_trace_state_members) {
      if (auto parsed = parse_trace_state(*tracestate)) context.trace_state = std::move(*parsed);
    }
  }
  return context;
}

TraceIdentity make_trace_identity(const std::optional<RemoteTraceContext>& remote, std::string operation_id) {
  TraceIdentity identity;
  identity.operation_id = std::move(operation_id);
  if (remote) {
    identity.traceparent = "00-" + remote->trace_id + "-" + remote->span_id + "-" + remote->flags;
    if (!remote->trace_state.empty()) identity.tracestate = remote->trace_state;
  }
  return identity;
}

}  // namespace vorel::server
