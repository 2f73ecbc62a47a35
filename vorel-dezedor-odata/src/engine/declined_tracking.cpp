#include <vorel/odata/declined_tracking.hpp>

#include <fmt/format.h>

namespace vorel::odata {
namespace {

// Returns the end of the JSON value starting at `at` (after leading whitespace), or nothing when
// the chunk ends first.
std::optional<std::size_t> json_value_end(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  if (at >= text.size()) return std::nullopt;
  if (text[at] == '"') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return std::nullopt;
  }
  // A context URL is always a string; other values end at a delimiter.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view decline_code_text(DeclineCode code) noexcept {
  switch (code) {
    case DeclineCode::query_not_trackable: return "queryNotTrackable";
    case DeclineCode::set_not_tracked: return "setNotTracked";
    case DeclineCode::format_not_supported: return "formatNotSupported";
    case DeclineCode::unavailable: return "unavailable";
  }
  return "queryNotTrackable";
}

std::string declined_tracking_annotations(DeclineCode code) {
  return fmt::format(
      R"("@VorelData.ChangeTrackingRefused":"Change tracking is unavailable for this query",)"
      R"("@VorelData.ChangeTrackingRefusedCode":"{}")",
      decline_code_text(code));
}

std::optional<DeclineCode> tracking_decline_code(const ODataError& error) {
  switch (error.status) {
    case 406: return DeclineCode::format_not_supported;
    case 410:
      return error.extra && error.extra->reason != reason_unset ? DeclineCode::unavailable
                                                                : DeclineCode::query_not_trackable;
    case 400:
    case 403:
    case 501: return DeclineCode::query_not_trackable;
    default: return std::nullopt;
  }
}

ReadOutcome declined_tracking_body(StreamedResponse response, DeclineCode code) {
  if (response.status != 200 || !response.body) return response;
  auto first = response.body->next();
  if (!first) return response;
  if (auto* error = std::get_if<ODataError>(&*first)) return std::unexpected(std::move(*error));
  std::string chunk = std::move(std::get<std::string>(*first));
  const std::string annotations = declined_tracking_annotations(code);

  std::optional<std::size_t> context_at;
  if (chunk.size() >= 18 && chunk.starts_with(R"({"@odata.context":)")) {
    context_at = 18;
  } else if (chunk.size() >= 12 && chunk.starts_with(R"({"@context":)")) {
    context_at = 12;
  }
  if (context_at) {
    // A context value that the chunk cuts off leaves the chunk unchanged.
    if (const auto member_end = json_value_end(chunk, *context_at)) chunk.insert(*member_end, "," + annotations);
  } else if (chunk.starts_with('{')) {
    chunk.insert(1, annotations + ",");
  }
  std::vector<std::string> held;
  held.push_back(std::move(chunk));
  response.body = chained_body(std::move(held), std::move(response.body));
  return response;
}

}  // namespace vorel::odata
