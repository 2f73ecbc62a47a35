#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vorel/odata/error.hpp>
#include <vorel/odata/request_facts.hpp>

namespace vorel::odata {

class ExplainCollector;

/// The methods that reach the engine; any other is refused before it.
enum class EngineMethod : std::uint8_t { get, post, patch, put, delete_ };

/// Returns "GET", "POST", "PATCH", "PUT" or "DELETE".
[[nodiscard]] std::string_view method_name(EngineMethod method) noexcept;

/// What read execution hands on unchanged into rewritten and nested requests.
class ReadHandle {
 public:
  virtual ~ReadHandle() = default;
};

/// How a collection read through a function call names itself in its body.
struct CallForm {
  std::string context_url;     // replaces the context URL of the set that is read
  std::string next_link_base;  // "{root}/Name()": next links continue the call, not the set
};

/// One request to the engine; the caller owns it.
struct EngineRequest {
  std::optional<Caller> caller;
  std::string target;  // below the service root, starting with "/", query and fragment as received
  std::optional<std::string> accept;
  std::optional<std::string> accept_language;
  std::optional<std::string> prefer;
  std::optional<std::string> odata_max_version;
  std::optional<std::string> body;
  std::optional<std::string> content_type;
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  std::optional<std::string> context_header;  // every Vorel-Context line, joined with ", "
  std::optional<std::chrono::steady_clock::time_point> deadline;
  RequestFacts scope;
  std::shared_ptr<const ReadHandle> read_handle;
  std::optional<CallForm> call_form;  // a keyless source read as a function call
  // Present when the caller asked for, and may see, the explanation of the request: every read
  // the engine plans for the request leaves its report here.
  std::shared_ptr<ExplainCollector> explain;
  EngineMethod method = EngineMethod::get;
};

using ResponseHeaders = std::vector<std::pair<std::string_view, std::string>>;

/// A buffered answer.
struct EngineResponse {
  ResponseHeaders headers;
  std::string body;
  std::uint16_t status = 200;
};

/// One item of a response body: a chunk of bytes or the failure that cut the body.
using BodyItem = std::variant<std::string, ODataError>;

/// A body produced while the client reads it; consumed once.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  /// Returns the next item, or nothing at the end.
  [[nodiscard]] virtual std::optional<BodyItem> next() = 0;
};

/// Returns a body that yields these chunks in order.
[[nodiscard]] std::unique_ptr<BodyStream> chunks_body(std::vector<std::string> chunks);
/// Returns a body that yields the held chunks first, then the rest of `rest`.
[[nodiscard]] std::unique_ptr<BodyStream> chained_body(std::vector<std::string> held, std::unique_ptr<BodyStream> rest);

/// The successful answer of a read, streamed or built whole.
struct StreamedResponse {
  ResponseHeaders headers;
  std::unique_ptr<BodyStream> body;
  std::optional<std::string_view> buffering_note;  // why the body was built whole
  std::uint16_t status = 200;
};

using ReadOutcome = std::expected<StreamedResponse, ODataError>;

}  // namespace vorel::odata
