// Running a prepared read and writing its answer.
#include <fmt/format.h>

#include <vorel/odata/collection_body.hpp>
#include <vorel/odata/entity_tag.hpp>
#include <vorel/odata/entity_writer.hpp>
#include <vorel/odata/exec_error_mapping.hpp>
#include <vorel/odata/preferences.hpp>
#include <vorel/odata/read_executor.hpp>
#include <vorel/odata/timeout_block.hpp>
#include <vorel/observe/shape_table.hpp>
#include <vorel/ir/canon.hpp>

#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

// Items pulled before the status is decided: an early failure becomes an ordinary error reply.
constexpr std::size_t pre_read_items = 1000;

struct Collected {
  std::vector<residual::Row> rows;
  residual::Trailer trailer;
};

Result<Collected> collect_rows(residual::RowStream& stream, const ShapeGuard* guard) {
  Collected collected;
  while (auto item = stream.next()) {
    if (auto* row = std::get_if<residual::Row>(&*item)) {
      collected.rows.push_back(std::move(*row));
    } else if (auto* trailer = std::get_if<residual::Trailer>(&*item)) {
      collected.trailer = std::move(*trailer);
      return collected;
    } else {
      return std::unexpected(TimeoutBlockList::record(guard, std::get<ir::ExecError>(*item)));
    }
  }
  return std::unexpected(internal_error("the row stream ended without a trailer"));
}

JsonWriteSettings write_settings(const ODataEngine& engine, const NegotiatedFormat& format) {
  return JsonWriteSettings{.service_root = engine.settings().service_root,
                           .metadata = format.metadata,
                           .ieee754_compatible = format.ieee754_compatible,
                           .short_prefix = engine.settings().prefix_free_control && format.odata_version == "4.01"};
}

StreamedResponse whole(std::uint16_t status, ResponseHeaders headers, std::string body) {
  std::vector<std::string> chunks;
  if (!body.empty()) chunks.push_back(std::move(body));
  return StreamedResponse{.headers = std::move(headers), .body = chunks_body(std::move(chunks)), .status = status};
}

const ShapeColumn* find_column(const ReadShape& shape, std::string_view name, std::size_t& cell) {
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    if (shape.columns[i].property.name.view() == name) {
      cell = i;
      return &shape.columns[i];
    }
  }
  return nullptr;
}

ReadOutcome answer_property(const JsonWriteSettings& settings, const PreparedRead& read,
                            const residual::Row& row, ResponseHeaders headers) {
  const ReadShape& shape = read.lowered.shape;
  const std::string_view name = shape.member.property.view();
  std::size_t cell = 0;
  const ShapeColumn* column = find_column(shape, name, cell);
  if (column == nullptr || cell >= row.size()) {
    return std::unexpected(internal_error(fmt::format("the property `{}` was not read", name)));
  }
  bool hidden = false;
  for (const auto& [flag_name, flag_cell] : shape.hidden_flags) {
    const auto* flag = flag_cell < row.size() ? row[flag_cell].get_if<bool>() : nullptr;
    hidden = hidden || (flag_name.view() == name && flag != nullptr && *flag);
  }
  const ir::Value& value = row[cell];
  if (value.is_null() && !(hidden && !read.raw_value)) return whole(204, std::move(headers), {});
  if (read.raw_value) {
    if (column->property.list_valued) {
      return std::unexpected(not_implemented("a text list has no raw value; read the property as JSON"));
    }
    std::string body;
    if (const auto* text = value.get_if<ir::StringValue>()) {
      body = std::string(text->text.view());
    } else {
      if (auto written = write_entity_value(body, settings.ieee754_compatible, column->property.type, value); !written) {
        return std::unexpected(std::move(written.error()));
      }
      if (body.size() >= 2 && body.front() == '"' && body.back() == '"') body = body.substr(1, body.size() - 2);
    }
    headers.insert(headers.begin(), {"Content-Type", "text/plain;charset=utf-8"});
    return whole(200, std::move(headers), std::move(body));
  }
  std::string body = "{";
  if (settings.metadata != MetadataLevel::none) {
    const EntityWritePlan plan = build_entity_write_plan(settings, shape);
    auto id = entity_id(settings, plan, shape, row);
    if (!id) return std::unexpected(std::move(id.error()));
    std::string context = settings.service_root + "/$metadata#";
    if (*id) {
      std::string_view relative = **id;
      if (relative.starts_with(settings.service_root)) relative.remove_prefix(settings.service_root.size());
      if (relative.starts_with('/')) relative.remove_prefix(1);
      context.append(relative);
      context.push_back('/');
      context.append(name);
    } else {
      context.append(column->property.type.edm_name());
    }
    write_json_string(body, control_name(settings, "context"));
    body.push_back(':');
    write_json_string(body, context);
    body.push_back(',');
  }
  if (hidden) {
    body.append("\"@VorelData.Hidden\":[");
    write_json_string(body, name);
    body.append("],");
  }
  body.append("\"value\":");
  auto written = column->property.list_valued
                     ? write_text_list(body, value)
                     : write_entity_value(body, settings.ieee754_compatible, column->property.type, value);
  if (!written) return std::unexpected(std::move(written.error()));
  body.push_back('}');
  headers.insert(headers.begin(), {"Content-Type", json_content_type(settings.ieee754_compatible, settings.metadata)});
  return whole(200, std::move(headers), std::move(body));
}

// Reads the entity a navigation starts from by its key, as the engine's own read; refuses with
// 404 when there is none, so an unknown entity is not answered as one without related rows.
Result<void> refuse_missing_parent(const ODataEngine& engine, const EngineRequest& request, const std::string& path,
                                   const ReadRunner& runner) {
  EngineRequest probe;
  probe.caller = request.caller;
  probe.target = path;
  probe.deadline = request.deadline;
  probe.scope = request.scope;
  auto prepared = execute_read(engine, probe, &runner, ReadStart{.client = false});
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const ExecContext context = new_exec_context(engine, request.caller, &request.scope, request.deadline);
  auto rows = runner.run_read(engine, prepared->lowered, prepared->planned, context);
  if (!rows) return std::unexpected(TimeoutBlockList::record(prepared->guard.get(), rows.error()));
  auto collected = collect_rows(**rows, prepared->guard.get());
  if (!collected) return std::unexpected(std::move(collected.error()));
  if (collected->rows.empty()) {
    return std::unexpected(
        not_found(fmt::format("no entity of `{}` has the requested key", prepared->lowered.shape.set_name.view())));
  }
  return {};
}

ReadOutcome answer_single(const ODataEngine& engine, const EngineRequest& request, const PreparedRead& read,
                          Collected collected) {
  const ReadShape& shape = read.lowered.shape;
  if (collected.rows.empty()) {
    if (read.lowered.single_entity) return whole(204, {{"OData-Version", read.format.odata_version}}, {});
    return std::unexpected(not_found(fmt::format("no entity of `{}` has the requested key", shape.set_name.view())));
  }
  if (collected.rows.size() > 1) return std::unexpected(internal_error_with_message("a key addressed more than one entity"));
  const residual::Row& row = collected.rows.front();
  const JsonWriteSettings settings = write_settings(engine, read.format);
  ResponseHeaders headers;
  if (!shape.foreign_tags) {
    if (auto tag = row_entity_tag(shape, row)) headers.emplace_back("ETag", std::move(*tag));
  }
  headers.emplace_back("OData-Version", read.format.odata_version);
  ReadOutcome outcome;
  if (shape.member.kind == MemberSelector::Kind::property) {
    outcome = answer_property(settings, read, row, std::move(headers));
  } else {
    auto body = write_entity_response(settings, shape, row);
    if (!body) return std::unexpected(std::move(body.error()));
    headers.insert(headers.begin(), {"Content-Type", json_content_type(settings.ieee754_compatible, settings.metadata)});
    outcome = whole(200, std::move(headers), std::move(*body));
  }
  if (!outcome) return outcome;
  if (auto not_modified = apply_if_none_match(request, outcome->status, outcome->headers)) {
    return whole(304, std::move(not_modified->headers), {});
  }
  return outcome;
}

ReadOutcome answer_count(const PreparedRead& read, Collected collected) {
  if (!collected.trailer.count) return std::unexpected(internal_error("the engine reported no count"));
  const std::uint64_t count = *collected.trailer.count;
  const std::string text = std::to_string(count);
  std::string type = read.count_json ? json_content_type(read.format.ieee754_compatible, read.format.metadata) : "text/plain";
  return whole(200, {{"Content-Type", std::move(type)}, {"OData-Version", read.format.odata_version}}, text);
}

ReadOutcome answer_collection(const ODataEngine& engine, const EngineRequest& request, const PreparedRead& read,
                              std::unique_ptr<residual::RowStream> rows) {
  const CallForm* call = request.call_form ? &*request.call_form : nullptr;
  const LoweredRead& lowered = read.lowered;
  const JsonWriteSettings settings = write_settings(engine, read.format);
  const bool paged = lowered.kind == ReadKind::paged_page && lowered.page_size.has_value();
  std::optional<PagingState> paging;
  if (paged) {
    auto state = make_paging_state({.service_root = settings.service_root,
                                    .path = read.path,
                                    .query = read.query,
                                    .top = lowered.top,
                                    .skip = lowered.skip,
                                    .page_size = *lowered.page_size,
                                    .cursor_positions = lowered.cursor_positions,
                                    .keyset_column = read.keyset_column ? std::optional<std::string_view>(*read.keyset_column)
                                                                        : std::nullopt,
                                    .link_base = call ? std::optional<std::string_view>(call->next_link_base)
                                                      : std::nullopt},
                                   lowered.shape);
    if (!state) return std::unexpected(std::move(state.error()));
    paging = std::move(*state);
  }
  ResponseHeaders headers = {{"Content-Type", json_content_type(settings.ieee754_compatible, settings.metadata)},
                             {"OData-Version", read.format.odata_version}};
  if (paged && read.format.max_page_size) add_preference_applied(headers, {maxpagesize_item(*lowered.page_size)});

  // The streaming convention puts the count before the rows, so such a read is collected first.
  if (read.format.streaming && lowered.count) {
    auto collected = collect_rows(*rows, read.guard.get());
    if (!collected) return std::unexpected(std::move(collected.error()));
    std::optional<std::string> link;
    if (paged && collected->rows.size() > *lowered.page_size) {
      collected->rows.resize(std::size_t(*lowered.page_size));
      auto url = page_link(*paging, collected->rows.back());
      if (!url) return std::unexpected(std::move(url.error()));
      link = std::move(*url);
    }
    if (!collected->trailer.count) return std::unexpected(internal_error("the engine reported no count for $count=true"));
    auto body = write_collection_body(settings, lowered.shape, collected->rows, collected->trailer.count,
                                      link ? &*link : nullptr, call ? &call->context_url : nullptr);
    if (!body) return std::unexpected(std::move(body.error()));
    return whole(200, std::move(headers), std::move(*body));
  }

  StreamedBodyParts parts;
  for (std::size_t i = 0; i < pre_read_items; ++i) {
    auto item = rows->next();
    if (!item) break;
    if (const auto* error = std::get_if<ir::ExecError>(&*item)) {
      return std::unexpected(TimeoutBlockList::record(read.guard.get(), *error));
    }
    const bool trailer = std::holds_alternative<residual::Trailer>(*item);
    parts.pending.push_back(std::move(*item));
    if (trailer) break;
  }
  parts.settings = settings;
  parts.shape = std::make_shared<const ReadShape>(lowered.shape);
  parts.count_requested = lowered.count;
  if (paged) {
    parts.page_size = lowered.page_size;
    parts.paging = std::move(paging);
  }
  parts.rows = std::move(rows);
  if (call) parts.context_url = call->context_url;
  parts.map_failure = [guard = read.guard](const ir::ExecError& error) {
    return TimeoutBlockList::record(guard.get(), error);
  };
  return StreamedResponse{.headers = std::move(headers), .body = streamed_collection_body(std::move(parts)), .status = 200};
}

// Counts one read under its plan shape once its rows have ended (or the read stopped): the rows
// it gave, its database time and the rest of the engine's time. The database time is the start
// of the rows and the wait for the first item, where a backend runs its statement; later items
// are not timed one by one, which would cost two clock reads per row.
class ShapeRecordingStream final : public residual::RowStream {
 public:
  ShapeRecordingStream(std::unique_ptr<residual::RowStream> inner, std::shared_ptr<observe::ShapeTable> table,
                       std::uint64_t fingerprint, const PreparedRead& read, std::uint64_t start_ns)
      : inner_(std::move(inner)),
        table_(std::move(table)),
        fingerprint_(fingerprint),
        set_(read.set),
        text_(table_->needs_text(fingerprint) ? shape_text(read.lowered.plan, read.lowered.root) : std::string()),
        started_(read.started),
        planning_ns_(read.planning_ns),
        database_ns_(start_ns) {}
  ShapeRecordingStream(const ShapeRecordingStream&) = delete;
  ShapeRecordingStream& operator=(const ShapeRecordingStream&) = delete;
  ~ShapeRecordingStream() override { finish(); }

  std::optional<residual::RowItem> next() override {
    std::optional<residual::RowItem> item;
    if (first_) {
      first_ = false;
      const auto before = Clock::now();
      item = inner_->next();
      database_ns_ += elapsed_ns(before, Clock::now());
    } else {
      item = inner_->next();
    }
    if (!item) {
      finish();
    } else if (std::holds_alternative<residual::Row>(*item)) {
      ++rows_;
    } else {
      finish();
    }
    return item;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static std::uint64_t elapsed_ns(Clock::time_point from, Clock::time_point to) {
    return to <= from ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
  }
  void finish() {
    if (done_) return;
    done_ = true;
    const std::uint64_t total = elapsed_ns(started_, Clock::now());
    const std::uint64_t spent = planning_ns_ + database_ns_;
    table_->record(observe::ShapeSample{.fingerprint = fingerprint_,
                                        .set = set_,
                                        .text = text_,
                                        .rows_returned = rows_,
                                        .rows_read = rows_,
                                        .planning_ns = planning_ns_,
                                        .database_ns = database_ns_,
                                        .engine_ns = total > spent ? total - spent : 0});
  }

  std::unique_ptr<residual::RowStream> inner_;
  std::shared_ptr<observe::ShapeTable> table_;
  std::uint64_t fingerprint_;
  // The canonical text of the read's plan; made only by a read whose shape is new to the table.
  static std::string shape_text(const ir::Plan& plan, ir::PlanId root) {
    auto shape = ir::fingerprint::shape_hash(plan, root);
    return shape && shape->text ? *shape->text : std::string();
  }

  std::string set_;
  std::string text_;
  Clock::time_point started_;
  std::uint64_t planning_ns_;
  std::uint64_t database_ns_ = 0;
  std::uint64_t rows_ = 0;
  bool first_ = true;
  bool done_ = false;
};

}  // namespace

ReadOutcome answer_read(const ODataEngine& engine, const EngineRequest& request, PreparedRead read,
                        const ReadRunner& runner) {
  if (read.parent_path) {
    if (auto missing = refuse_missing_parent(engine, request, *read.parent_path, runner); !missing) {
      return std::unexpected(std::move(missing.error()));
    }
  }
  const ExecContext context = new_exec_context(engine, request.caller, &request.scope, request.deadline);
  const auto& table = engine.settings().plan_shapes;
  const auto rows_started = table ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  auto rows = runner.run_owned_read(engine, read.lowered, std::move(read.planned), context);
  if (!rows) return std::unexpected(TimeoutBlockList::record(read.guard.get(), rows.error()));
  if (table) {
    if (const auto fingerprint = read.shape_key) {
      const auto start_ns = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - rows_started).count());
      *rows = std::make_unique<ShapeRecordingStream>(std::move(*rows), table, *fingerprint, read, start_ns);
    }
  }
  switch (read.lowered.kind) {
    case ReadKind::count: {
      // Only the trailer's count is answered: rows that reach here are counted, not held.
      Collected counted;
      std::uint64_t seen = 0;
      while (true) {
        auto item = (*rows)->next();
        if (!item) return std::unexpected(internal_error("the row stream ended without a trailer"));
        if (std::holds_alternative<residual::Row>(*item)) {
          ++seen;
          continue;
        }
        if (auto* error = std::get_if<ir::ExecError>(&*item)) {
          return std::unexpected(TimeoutBlockList::record(read.guard.get(), *error));
        }
        counted.trailer = std::get<residual::Trailer>(std::move(*item));
        break;
      }
      if (!counted.trailer.count) counted.trailer.count = seen;
      return answer_count(read, std::move(counted));
    }
    case ReadKind::single: {
      auto collected = collect_rows(**rows, read.guard.get());
      if (!collected) return std::unexpected(std::move(collected.error()));
      return answer_single(engine, request, read, std::move(*collected));
    }
    case ReadKind::page:
    case ReadKind::paged_page:
      break;
  }
  return answer_collection(engine, request, read, std::move(*rows));
}

}  // namespace vorel::odata
