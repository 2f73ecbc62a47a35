// The batch entry: version gate, body, deadline, units in body order, the answer document.
#include <vorel/odata/batch.hpp>

#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/json.hpp>

#include "batch/batch_units.hpp"
#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view body_dropped = R"({"@VorelData.BodyDropped":"max_batch_response_bytes"})";

// A client that reads only OData 4.0 cannot read a JSON batch answer.
bool max_version_is_40(std::optional<std::string_view> value) {
  if (!value) return false;
  const std::string_view trimmed = trim_ascii_space(*value);
  return trimmed.size() >= 3 && trimmed.starts_with("4.0") && (trimmed == "4.0" || !trimmed.starts_with("4.01"));
}

std::optional<Clock::time_point> batch_deadline(const ODataEngine& engine, const EngineRequest& request) {
  const LimitDuration budget = engine.settings().limits.request_deadline;
  const Clock::time_point now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  if (budget.seconds >= static_cast<std::uint64_t>(room)) return std::nullopt;
  Clock::time_point deadline = now + std::chrono::seconds(budget.seconds) + std::chrono::nanoseconds(budget.nanoseconds);
  if (request.deadline && *request.deadline < deadline) deadline = *request.deadline;
  return deadline;
}

std::uint64_t answer_bytes(const EngineResponse& response) {
  std::uint64_t bytes = response.body.size();
  for (const auto& [name, value] : response.headers) bytes += name.size() + value.size();
  return bytes;
}

// The answer once the batch has grown past its limit: status and headers stay, the body goes.
EngineResponse drop_body(EngineResponse response) {
  if (response.body.empty()) return response;
  ResponseHeaders kept;
  for (auto& header : response.headers) {
    if (platform::equals_ignoring_ascii_case(header.first, "Content-Length") ||
        platform::equals_ignoring_ascii_case(header.first, "Content-Type")) {
      continue;
    }
    kept.push_back(std::move(header));
  }
  kept.emplace_back("Content-Type", "application/json");
  response.headers = std::move(kept);
  response.body = std::string(body_dropped);
  return response;
}

void append_copies(std::vector<MemberResponse>& answers, const EngineResponse& answer, std::size_t from, std::size_t end) {
  for (std::size_t i = from; i < end; ++i) answers.push_back(MemberResponse{.index = i, .response = answer});
}

// Whether a member answer's body is JSON and goes into the document as it is.
bool body_is_json(const EngineResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (platform::equals_ignoring_ascii_case(name, "content-type")) {
      return platform::ascii_lower(value).starts_with("application/json");
    }
  }
  return true;
}

// Reads a status written as an optional "+" and decimal digits only.
std::optional<std::uint64_t> written_status(const platform::Json& element) {
  const auto* object = element.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* status = object->find("status");
  if (status == nullptr || !status->is_number()) return std::nullopt;
  std::string_view text = status->number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool prefers_continue_on_error(std::optional<std::string_view> prefer) {
  if (!prefer) return false;
  std::string_view rest = *prefer;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const std::size_t equals = piece.find('=');
    const std::string_view name = trim_ascii_space(piece.substr(0, equals));
    std::string_view value = equals == std::string_view::npos ? "true" : trim_ascii_space(piece.substr(equals + 1));
    if (platform::equals_ignoring_ascii_case(name, "odata.continue-on-error") ||
        platform::equals_ignoring_ascii_case(name, "continue-on-error")) {
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      if (platform::equals_ignoring_ascii_case(value, "true")) return true;
    }
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::string write_batch_document(std::span<const BatchMember> members, std::span<const MemberResponse> responses) {
  std::string out = R"({"responses":[)";
  bool first = true;
  for (const MemberResponse& entry : responses) {
    if (!first) out += ',';
    first = false;
    const BatchMember& member = members[entry.index];
    const EngineResponse& response = entry.response;
    out += R"({"id":)";
    append_json_string(out, member.id);
    if (member.atomicity_group) {
      out += R"(,"atomicityGroup":)";
      append_json_string(out, *member.atomicity_group);
    }
    out += R"(,"status":)";
    out += std::to_string(response.status);
    if (!response.headers.empty()) {
      out += R"(,"headers":{)";
      bool first_header = true;
      for (const auto& [name, value] : response.headers) {
        if (!first_header) out += ',';
        first_header = false;
        append_json_string(out, platform::ascii_lower(name));
        out += ':';
        append_json_string(out, value);
      }
      out += '}';
    }
    if (!response.body.empty()) {
      out += R"(,"body":)";
      if (body_is_json(response)) {
        out += response.body;
      } else {
        append_json_string(out, response.body);
      }
    }
    out += '}';
  }
  out += "]}";
  return out;
}

EngineResponse handle_batch(const ODataEngine& engine, const EngineRequest& request, std::string_view body) {
  if (max_version_is_40(request.odata_max_version)) {
    return error_response(request, invalid_request("JSON batch needs OData 4.01; the request's OData-MaxVersion is 4.0")
                                       .with_target("OData-MaxVersion"));
  }
  const EngineLimits& limits = engine.settings().limits;
  auto members = parse_batch_body(engine.settings().service_root,
                                  BatchBodyLimits{.max_members = limits.max_batch_size, .max_depth = 16}, body);
  if (!members) return error_response(request, std::move(members.error()));
  const auto deadline = batch_deadline(engine, request);
  if (!deadline) return error_response(request, internal_error("the batch's deadline lies beyond the clock's range"));

  EngineRequest context = request;
  context.body.reset();
  context.deadline = *deadline;
  const bool continue_on_error = prefers_continue_on_error(context.prefer);

  std::vector<BatchMemberState> states(members->size());
  std::vector<MemberResponse> answers;
  answers.reserve(members->size());
  std::uint64_t total = 0;
  std::size_t i = 0;
  // A client that went away cancels the request's scope: the members not yet run are not run.
  const std::shared_ptr<const platform::CancelScope> scope = platform::current_cancel_scope();
  while (i < members->size()) {
    if (scope && scope->is_cancelled()) {
      append_copies(answers, error_response(context, request_timed_out()), i, members->size());
      break;
    }
    if (Clock::now() >= *deadline) {
      append_copies(answers,
                    error_response(context, ODataError(503, "Timeout",
                                                       "the batch reached the request deadline before this request ran")),
                    i, members->size());
      break;
    }
    std::size_t end = i + 1;
    if (const auto& group = (*members)[i].atomicity_group) {
      while (end < members->size() && (*members)[end].atomicity_group == group) ++end;
    }
    std::vector<MemberResponse> unit = run_batch_members(engine, context, *members, i, end, states);
    for (const MemberResponse& answer : unit) {
      const std::uint64_t bytes = answer_bytes(answer.response);
      total = bytes > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                         : total + bytes;
    }
    if (total > limits.max_batch_response_bytes) {
      for (MemberResponse& answer : unit) {
        answers.push_back(MemberResponse{.index = answer.index, .response = drop_body(std::move(answer.response))});
      }
      append_copies(answers,
                    error_response(context, ODataError(507, "ResponseTooLarge",
                                                       "not run: an earlier response took the batch's responses past "
                                                       "limits.max_batch_response_bytes")),
                    end, members->size());
      break;
    }
    for (MemberResponse& answer : unit) answers.push_back(std::move(answer));
    const bool unit_failed = std::any_of(states.begin() + static_cast<std::ptrdiff_t>(i),
                                         states.begin() + static_cast<std::ptrdiff_t>(end),
                                         [](const BatchMemberState& state) { return !state.succeeded; });
    if (!continue_on_error && unit_failed) {
      append_copies(answers,
                    error_response(context, ODataError(424, "FailedDependency",
                                                       "not run: an earlier request of the batch failed and "
                                                       "odata.continue-on-error was not preferred")),
                    end, members->size());
      break;
    }
    i = end;
  }

  EngineResponse response;
  response.headers.emplace_back("Content-Type", "application/json");
  response.headers.emplace_back("OData-Version", "4.01");
  if (continue_on_error) response.headers.emplace_back("Preference-Applied", "odata.continue-on-error");
  response.body = write_batch_document(*members, answers);
  return response;
}

const platform::Json* first_failed_batch_response(std::span<const platform::Json> responses) {
  for (const platform::Json& element : responses) {
    const auto status = written_status(element);
    if (status && *status >= 400 && *status != 424) return &element;
  }
  return nullptr;
}

const platform::Json* first_error_batch_response(const platform::Json* found, std::span<const platform::Json> responses) {
  if (found != nullptr) return found;
  for (const platform::Json& element : responses) {
    const auto status = written_status(element);
    if (status && *status > 399) return &element;
  }
  return nullptr;
}

}  // namespace vorel::odata
