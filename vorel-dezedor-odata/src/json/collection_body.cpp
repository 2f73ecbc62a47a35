#include <vorel/odata/collection_body.hpp>

#include <fmt/format.h>

namespace vorel::odata {
namespace {

std::optional<std::uint64_t> remaining(std::optional<std::uint64_t> top, std::uint64_t page_size) {
  if (!top) return std::nullopt;
  return *top > page_size ? *top - page_size : 0;
}

class StreamedCollection final : public BodyStream {
 public:
  explicit StreamedCollection(StreamedBodyParts parts)
      : parts_(std::move(parts)), plan_(build_entity_write_plan(parts_.settings, *parts_.shape)) {
    std::optional<std::string> context;
    if (parts_.settings.metadata != MetadataLevel::none) {
      context = parts_.context_url ? *parts_.context_url : collection_context_url(parts_.settings, *parts_.shape);
    }
    out_.reserve(stream_chunk_bytes + 4096);
    write_collection_head(out_, parts_.settings, context, std::nullopt);
  }

  std::optional<BodyItem> next() override {
    while (true) {
      if (done_) {
        if (out_.empty()) return std::nullopt;
        return BodyItem(std::exchange(out_, std::string()));
      }
      if (out_.size() > stream_chunk_bytes) {
        std::string chunk = std::exchange(out_, std::string());
        out_.reserve(stream_chunk_bytes + 4096);
        return BodyItem(std::move(chunk));
      }
      std::optional<residual::RowItem> item;
      if (!parts_.pending.empty()) {
        item = std::move(parts_.pending.front());
        parts_.pending.pop_front();
      } else if (parts_.rows) {
        item = parts_.rows->next();
      }
      if (!item) return fail(internal_error("the row stream ended without a trailer"));
      if (auto* row = std::get_if<residual::Row>(&*item)) {
        if (auto answer = take_row(*row)) return answer;
        continue;
      }
      if (auto* trailer = std::get_if<residual::Trailer>(&*item)) {
        if (parts_.count_requested && !trailer->count) {
          return fail(internal_error("the engine reported no count for $count=true"));
        }
        if (parts_.count_requested) count_ = trailer->count;
        if (auto failed = finish(overflowed_); !failed) return BodyItem(std::move(failed.error()));
        continue;
      }
      const auto& error = std::get<ir::ExecError>(*item);
      return fail(parts_.map_failure ? parts_.map_failure(error) : internal_error(error.text()));
    }
  }

 private:
  // Writes or drops one row; gives an item to hand out when the row ends the body.
  std::optional<BodyItem> take_row(const residual::Row& row) {
    ++rows_received_;
    if (overflowed_) return std::nullopt;
    if (!parts_.page_size || rows_written_ < *parts_.page_size) {
      if (rows_written_ != 0) out_.push_back(',');
      if (auto written = write_entity(parts_.settings, out_, plan_, *parts_.shape, row, true); !written) {
        return fail(std::move(written.error()));
      }
      ++rows_written_;
      if (parts_.page_size) last_row_ = row;
      return std::nullopt;
    }
    // The page is full and this row proves that more rows exist.
    if (parts_.count_requested) {
      overflowed_ = true;
      return std::nullopt;
    }
    if (auto finished = finish(true); !finished) return BodyItem(std::move(finished.error()));
    if (out_.empty()) return std::nullopt;
    return BodyItem(std::exchange(out_, std::string()));
  }

  Result<void> finish(bool has_more) {
    parts_.rows.reset();
    parts_.pending.clear();
    done_ = true;
    if (parts_.on_finish) {
      auto on_finish = std::exchange(parts_.on_finish, nullptr);
      on_finish(rows_received_, rows_written_);
    }
    std::optional<PageLink> link;
    if (has_more && parts_.page_size && parts_.paging) {
      auto url = page_link(*parts_.paging, last_row_);
      if (!url) {
        out_.clear();
        return std::unexpected(std::move(url.error()));
      }
      link = PageLink{PageLink::Kind::next, std::move(*url)};
    }
    write_page_links(out_, parts_.settings, count_, link ? &*link : nullptr);
    return {};
  }

  BodyItem fail(ODataError error) {
    done_ = true;
    parts_.rows.reset();
    parts_.pending.clear();
    out_.clear();
    return BodyItem(std::move(error));
  }

  StreamedBodyParts parts_;
  EntityWritePlan plan_;
  std::string out_;
  residual::Row last_row_;
  std::optional<std::uint64_t> count_;
  std::uint64_t rows_written_ = 0;
  std::uint64_t rows_received_ = 0;
  bool overflowed_ = false;
  bool done_ = false;
};

}  // namespace

Result<PagingState> make_paging_state(const PagingInput& input, const ReadShape& shape) {
  PagingState state;
  state.service_root = std::string(input.service_root);
  state.path = std::string(input.path);
  const auto parameters = raw_query_parameters(input.query);
  for (const auto parameter : parameters) state.parameters.emplace_back(parameter);
  state.binding = page_binding(input.path, parameters);
  state.remaining_top = remaining(input.top, input.page_size);
  if (input.link_base) state.link_base = std::string(*input.link_base);
  if (!input.cursor_positions.empty()) {
    state.kind = PagingState::Kind::cursor;
    state.cells = input.cursor_positions;
    return state;
  }
  if (input.keyset_column) {
    state.kind = PagingState::Kind::keyset_column;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
      if (shape.columns[i].property.name.view() == *input.keyset_column) state.cells = {i};
    }
    if (state.cells.empty()) return std::unexpected(internal_error("missing keyset cursor column"));
    return state;
  }
  state.kind = PagingState::Kind::offset;
  state.next_skip = input.skip + input.page_size;
  return state;
}

Result<std::string> page_link(const PagingState& state, std::span<const ir::Value> last) {
  std::vector<std::string_view> parameters(state.parameters.begin(), state.parameters.end());
  std::string token;
  switch (state.kind) {
    case PagingState::Kind::offset:
      token = offset_page_token(state.binding, state.next_skip, state.remaining_top);
      break;
    case PagingState::Kind::keyset_column: {
      const auto* value = state.cells.front() < last.size() ? last[state.cells.front()].get_if<std::int64_t>() : nullptr;
      if (value == nullptr) return std::unexpected(internal_error("the keyset cursor value is missing or null"));
      token = keyset_column_page_token(state.binding, *value, state.remaining_top);
      break;
    }
    case PagingState::Kind::cursor: {
      std::vector<ir::Value> values;
      for (const std::size_t cell : state.cells) {
        if (cell >= last.size()) return std::unexpected(internal_error("the cursor of a page's last row is missing"));
        values.push_back(last[cell]);
      }
      if (values.empty()) return std::unexpected(internal_error("the cursor of a page's last row is missing"));
      token = cursor_page_token(state.binding, values, state.remaining_top);
      break;
    }
  }
  if (!state.link_base) return next_page_link(state.service_root, state.path, parameters, token);
  return next_page_link_from(*state.link_base, parameters, token);
}

Result<std::string> write_collection_body(const JsonWriteSettings& settings, const ReadShape& shape,
                                          std::span<const residual::Row> rows, std::optional<std::uint64_t> count,
                                          const std::string* next_link, const std::string* context_url) {
  const EntityWritePlan plan = build_entity_write_plan(settings, shape);
  std::string out;
  std::optional<std::string> context;
  if (settings.metadata != MetadataLevel::none) {
    context = context_url != nullptr ? *context_url : collection_context_url(settings, shape);
  }
  write_collection_head(out, settings, context, count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (auto written = write_entity(settings, out, plan, shape, rows[i], true); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  std::optional<PageLink> link;
  if (next_link != nullptr) link = PageLink{PageLink::Kind::next, *next_link};
  write_page_links(out, settings, std::nullopt, link ? &*link : nullptr);
  return out;
}

std::unique_ptr<BodyStream> streamed_collection_body(StreamedBodyParts parts) {
  return std::make_unique<StreamedCollection>(std::move(parts));
}

}  // namespace vorel::odata
