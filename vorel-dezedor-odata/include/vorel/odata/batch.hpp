#pragma once
// JSON batches: many OData requests in one POST to `$batch`, each answered in one JSON document.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::platform {
class Json;
}

namespace vorel::odata {

class ODataEngine;

/// A member's url: a path below the service root (starting with "/", query kept), or a
/// reference to an earlier member followed by the rest of the url ("/..." or "?..." or empty).
struct MemberPath {
  std::string path;
  friend bool operator==(const MemberPath&, const MemberPath&) = default;
};
struct MemberReference {
  std::size_t index = 0;
  std::string rest;
  friend bool operator==(const MemberReference&, const MemberReference&) = default;
};
using MemberUrl = std::variant<MemberPath, MemberReference>;

/// One validated member of a batch, in body order.
struct BatchMember {
  MemberUrl url;
  std::string id;
  std::string method;  // "GET", "POST", "PUT", "PATCH" or "DELETE"
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, sorted by the names as written
  std::optional<std::string> body;                           // compact JSON, object members by name
  std::optional<std::string> atomicity_group;
  std::vector<std::size_t> depends_on;  // ascending, every index below the member's own
  bool has_if = false;
};

/// What later members may learn of one that has run.
struct BatchMemberState {
  std::optional<std::string> location;  // below the service root, starting with "/"
  std::optional<std::string> etag;
  bool succeeded = false;
};

/// One answer of a batch run.
struct MemberResponse {
  std::size_t index = 0;
  EngineResponse response;
};

/// The engine's limit on the members of one batch and on the length of dependency chains.
struct BatchBodyLimits {
  std::uint32_t max_members = 1000;
  std::uint16_t max_depth = 16;
};

/// Reads and checks a batch body; the first failed check is the one error.
[[nodiscard]] Result<std::vector<BatchMember>> parse_batch_body(std::string_view service_root, BatchBodyLimits limits,
                                                                std::string_view body);

/// Answers a JSON batch: every refusal and every member failure is part of the response.
[[nodiscard]] EngineResponse handle_batch(const ODataEngine& engine, const EngineRequest& request, std::string_view body);

/// Returns whether the Prefer value asks to go on after a failed member.
[[nodiscard]] bool prefers_continue_on_error(std::optional<std::string_view> prefer);

/// Writes the answer document `{"responses":[...]}` for the members and their answers.
[[nodiscard]] std::string write_batch_document(std::span<const BatchMember> members,
                                               std::span<const MemberResponse> responses);

/// Of the elements of a parsed answer's `responses`, the first that failed on its own: an
/// object whose `status`, written as digits, is at least 400 and not 424.
[[nodiscard]] const platform::Json* first_failed_batch_response(std::span<const platform::Json> responses);
/// `found` when set, else the first element whose status is above 399.
[[nodiscard]] const platform::Json* first_error_batch_response(const platform::Json* found,
                                                               std::span<const platform::Json> responses);

}  // namespace vorel::odata
