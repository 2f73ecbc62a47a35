#pragma once
// Collection answers: the page cut with its next-page link, the body written in one piece, and
// the body written while the rows arrive, in chunks of at least 64 KiB.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/entity_writer.hpp>
#include <vorel/odata/page_token.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::odata {

/// A chunk is handed out once the buffer holds more than this many bytes.
inline constexpr std::size_t stream_chunk_bytes = 65535;

/// How the next-page link of a paged collection is made from the page's last row.
struct PagingState {
  enum class Kind : std::uint8_t { offset, keyset_column, cursor };
  Kind kind = Kind::offset;
  std::string service_root;
  std::string path;
  std::vector<std::string> parameters;  // the raw query parameters, as received
  PageBinding binding;
  std::uint64_t next_skip = 0;                 // offset
  std::optional<std::uint64_t> remaining_top;  // none: no $top
  std::vector<std::size_t> cells;              // the cursor cells, or the keyset column's cell
  std::optional<std::string> link_base;        // replaces "{root}/{path}" in next links
};

/// What the paging state is made from.
struct PagingInput {
  std::string_view service_root;
  std::string_view path;
  std::string_view query;  // raw, without "?"
  std::optional<std::uint64_t> top;
  std::uint64_t skip = 0;
  std::uint64_t page_size = 0;
  std::vector<std::size_t> cursor_positions;  // a keyset plan's cursor cells
  std::optional<std::string_view> keyset_column;  // the set's keyset order column
  std::optional<std::string_view> link_base;      // replaces "{root}/{path}" in next links
};

/// Prepares the paging state of a paged collection read.
[[nodiscard]] Result<PagingState> make_paging_state(const PagingInput& input, const ReadShape& shape);
/// Returns the next-page link for the page whose last row is `last`.
[[nodiscard]] Result<std::string> page_link(const PagingState& state, std::span<const ir::Value> last);

/// Writes a collection in one piece: the count before the rows, the next link after them.
[[nodiscard]] Result<std::string> write_collection_body(const JsonWriteSettings& settings, const ReadShape& shape,
                                                        std::span<const residual::Row> rows,
                                                        std::optional<std::uint64_t> count, const std::string* next_link,
                                                        const std::string* context_url = nullptr);

/// Settles what happens to a stream's failure; the engine maps and records it.
using ExecFailureMap = std::function<ODataError(const ir::ExecError&)>;

/// What a streamed collection body is made of.
struct StreamedBodyParts {
  JsonWriteSettings settings;
  std::shared_ptr<const ReadShape> shape;
  bool count_requested = false;
  std::optional<std::uint64_t> page_size;  // present when the read is paged
  std::optional<PagingState> paging;       // present with the page size
  std::deque<residual::RowItem> pending;   // items pulled before the body started
  std::unique_ptr<residual::RowStream> rows;
  ExecFailureMap map_failure;
  std::function<void(std::uint64_t rows_read, std::uint64_t rows_returned)> on_finish;
  std::optional<std::string> context_url;  // replaces the set's context URL
};

/// Returns a body that writes the rows as they arrive; the count and the next link follow them.
[[nodiscard]] std::unique_ptr<BodyStream> streamed_collection_body(StreamedBodyParts parts);

}  // namespace vorel::odata
