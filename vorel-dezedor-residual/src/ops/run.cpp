#include <vorel/residual/run.hpp>

#include <map>

#include <fmt/format.h>

#include <vorel/residual/table_source.hpp>

namespace vorel::residual {
namespace {

using ir::PlanId;
using ir::PlanKind;

bool is_read(PlanKind kind) {
  switch (kind) {
    case PlanKind::insert:
    case PlanKind::update:
    case PlanKind::delete_:
    case PlanKind::upsert:
    case PlanKind::invoke:
    case PlanKind::check:
    case PlanKind::batch: return false;
    default: return true;
  }
}

Error writes_need_a_store() { return Error::unsupported("writes need a MemStore (MemStore::run or the Backend impl)"); }

// Every node reachable from the root with how many references reach it: child links and the
// sub-plans that expressions name.
std::map<std::uint32_t, std::uint32_t> reference_counts(const ir::Plan& plan, PlanId root) {
  std::map<std::uint32_t, std::uint32_t> counts;
  for (const PlanId id : plan.subtree_ids(root)) {
    for (const auto& [child, holder] : plan.owned_refs(id)) ++counts[ir::index(child)];
  }
  return counts;
}

}  // namespace

std::set<std::uint32_t> streamable_inputs(const ir::Plan& plan, PlanId root) {
  const auto counts = reference_counts(plan, root);
  std::set<std::uint32_t> eligible;
  std::vector<PlanId> pending{root};
  while (!pending.empty()) {
    const PlanId id = pending.back();
    pending.pop_back();
    if (id != root) {
      const auto found = counts.find(ir::index(id));
      if (found == counts.end() || found->second != 1) continue;
    }
    const ir::PlanNode& node = plan.node(id);
    if (const auto* input = node.get_if<ir::InputNode>()) {
      eligible.insert(input->slot);
    } else if (const auto* filter = node.get_if<ir::FilterNode>()) {
      pending.push_back(filter->input);
    } else if (const auto* project = node.get_if<ir::ProjectNode>()) {
      pending.push_back(project->input);
    } else if (const auto* search = node.get_if<ir::SearchNode>()) {
      pending.push_back(search->input);
    } else if (const auto* sort = node.get_if<ir::SortNode>()) {
      pending.push_back(sort->input);
    } else if (const auto* page = node.get_if<ir::PageNode>()) {
      pending.push_back(page->input);
    } else if (const auto* count = node.get_if<ir::CountNode>()) {
      pending.push_back(count->input);
    } else if (const auto* aggregate = node.get_if<ir::AggregateNode>()) {
      pending.push_back(aggregate->input);
    } else if (const auto* window = node.get_if<ir::WindowNode>()) {
      pending.push_back(window->input);
    } else if (const auto* expand = node.get_if<ir::ExpandNode>()) {
      pending.push_back(expand->input);
    } else if (const auto* union_node = node.get_if<ir::UnionNode>()) {
      pending.insert(pending.end(), union_node->inputs.begin(), union_node->inputs.end());
    }
  }
  // An input number carried by two leaves is read twice.
  std::map<std::uint32_t, int> carriers;
  for (const PlanId id : plan.subtree_ids(root)) {
    if (const auto* input = plan.node(id).get_if<ir::InputNode>()) ++carriers[input->slot];
  }
  std::erase_if(eligible, [&](std::uint32_t slot) { return carriers[slot] != 1; });
  return eligible;
}

Result<void> drain_streamed_input(ResidualContext& ctx, std::uint32_t input, PlanId node) {
  for (;;) {
    const auto found = ctx.streamed.find(input);
    if (found == ctx.streamed.end() || !found->second.producer) return {};
    if (auto ticked = ctx.tick(); !ticked) return ticked;
    auto row = pull_streamed(ctx, input, node);
    if (!row) return std::unexpected(std::move(row.error()));
  }
}

ResidualRowStream::ResidualRowStream(SharedProgram program, std::unique_ptr<ResidualContext> ctx, OperatorPtr root)
    : program_(std::move(program)), ctx_(std::move(ctx)), root_(std::move(root)) {}

ResidualRowStream::ResidualRowStream(std::vector<Row> rows, std::vector<TargetChanges> changes)
    : buffered_(std::move(rows)), changes_(std::move(changes)) {}

Result<Trailer> ResidualRowStream::finish_trailer() {
  Trailer trailer;
  if (program_ && ctx_) {
    const RootFeed& feed = program_->root_feed;
    if (feed.kind == 0) {
      if (const auto found = ctx_->counts.find(PlanId(feed.id)); found != ctx_->counts.end()) trailer.count = found->second;
    } else if (feed.kind == 1) {
      if (const auto streamed = ctx_->streamed.find(feed.id); streamed != ctx_->streamed.end()) {
        if (streamed->second.trailer) trailer.count = streamed->second.trailer->count;
      } else if (const auto bound = ctx_->input_counts.find(feed.id); bound != ctx_->input_counts.end()) {
        trailer.count = bound->second;
      }
    }
  }
  trailer.expand_counts = std::move(expand_counts_);
  expand_counts_.clear();
  trailer.changes = std::move(changes_);
  changes_.clear();
  buffered_.reset();
  return trailer;
}

Result<std::optional<std::variant<Row, Trailer>>> ResidualRowStream::next_item() {
  using Item = std::variant<Row, Trailer>;
  if (finished_) return std::optional<Item>();
  if (buffered_) {
    if (next_buffered_ < buffered_->size()) return std::optional<Item>(std::move((*buffered_)[next_buffered_++]));
    finished_ = true;
    auto trailer = finish_trailer();
    if (!trailer) return std::unexpected(std::move(trailer.error()));
    return std::optional<Item>(std::move(*trailer));
  }
  if (!root_) {
    finished_ = true;
    return std::optional<Item>();
  }
  auto row = root_->next(*ctx_);
  if (!row) {
    finished_ = true;
    root_.reset();
    return std::unexpected(std::move(row.error()));
  }
  if (*row) {
    if (const auto& extras = (*row)->extras) {
      for (const ExpandCount& record : extras->expand_counts) {
        ExpandCount collected = record;
        collected.path.insert(collected.path.begin(), ordinal_);
        expand_counts_.push_back(std::move(collected));
      }
    }
    ++ordinal_;
    return std::optional<Item>(std::move((*row)->values));
  }
  finished_ = true;
  root_.reset();
  if (program_->root_feed.kind == 1) {
    if (auto drained = drain_streamed_input(*ctx_, program_->root_feed.id, program_->root); !drained) {
      return std::unexpected(std::move(drained.error()));
    }
  }
  auto trailer = finish_trailer();
  if (!trailer) return std::unexpected(std::move(trailer.error()));
  return std::optional<Item>(std::move(*trailer));
}

std::optional<RowItem> ResidualRowStream::next() {
  auto item = next_item();
  if (!item) return RowItem(item.error().to_exec_error());
  if (!*item) return std::nullopt;
  if (auto* row = std::get_if<Row>(&**item)) return RowItem(std::move(*row));
  return RowItem(std::move(std::get<Trailer>(**item)));
}

std::size_t ResidualRowStream::skip(std::size_t n) {
  for (std::size_t done = 0; done < n; ++done) {
    if (!next()) return n - done;
  }
  return 0;
}

std::optional<RowItem> ResidualRowStream::nth(std::size_t n) {
  if (skip(n) != 0) return std::nullopt;
  return next();
}

namespace {

struct Compiled {
  SharedProgram program;
  std::unique_ptr<ResidualContext> ctx;
};

Result<Compiled> compile_for_read(SharedTableMap tables, const ir::Plan& plan, PlanId root, ResidualContext ctx) {
  auto source = std::make_shared<TableSource>(std::move(tables));
  const ir::PlanLimits limits{ctx.limits.max_in_set, ctx.limits.max_insert_rows};
  auto program = compile_program_2(plan, root, *source, limits);
  if (!program) return std::unexpected(std::move(program.error()));
  const PlanKind kind = program->plan.node(root).kind();
  if (!is_read(kind) && kind != PlanKind::check) return std::unexpected(writes_need_a_store());
  auto owned = std::make_unique<ResidualContext>(std::move(ctx));
  if (!owned->row_provider) owned->row_provider = std::move(source);
  return Compiled{std::make_shared<const ResidualProgram>(std::move(*program)), std::move(owned)};
}

}  // namespace

Result<std::unique_ptr<ResidualRowStream>> run_residual(SharedTableMap tables, const ir::Plan& plan, PlanId root,
                                                        ResidualContext ctx, std::vector<StreamedSource> streams) {
  auto compiled = compile_for_read(std::move(tables), plan, root, std::move(ctx));
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  const std::set<std::uint32_t> streamable = streamable_inputs(compiled->program->plan, root);
  for (auto& [producer, input] : streams) {
    if (!streamable.contains(input) || compiled->ctx->inputs.contains(input)) {
      return std::unexpected(Error::internal(root, fmt::format("input#{} cannot be streamed into this plan", input)));
    }
    compiled->ctx->streamed.insert_or_assign(input, StreamedInput{std::move(producer), std::nullopt, false});
  }
  if (compiled->program->plan.node(root).kind() == PlanKind::check) {
    if (auto checked = run_check(compiled->program, root, *compiled->ctx); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    return std::make_unique<ResidualRowStream>(std::vector<Row>{}, std::vector<TargetChanges>{});
  }
  auto op = build_operator(compiled->program, root, {}, *compiled->ctx);
  if (!op) return std::unexpected(std::move(op.error()));
  return std::make_unique<ResidualRowStream>(std::move(compiled->program), std::move(compiled->ctx), std::move(*op));
}

Result<FullResult> run_residual_stream(SharedTableMap tables, const ir::Plan& plan, PlanId root, ResidualContext ctx) {
  auto stream = run_residual(std::move(tables), plan, root, std::move(ctx), {});
  if (!stream) return std::unexpected(std::move(stream.error()));
  FullResult result;
  for (;;) {
    auto item = (*stream)->next_item();
    if (!item) return std::unexpected(std::move(item.error()));
    if (!*item) return std::unexpected(Error::evaluation("the row stream ended without a trailer"));
    if (auto* row = std::get_if<Row>(&**item)) {
      result.rows.push_back(std::move(*row));
      continue;
    }
    result.trailer = std::move(std::get<Trailer>(**item));
    return result;
  }
}

const ir::SharedText& residual_backend_text() { return ir::residual_backend_name(); }

}  // namespace vorel::residual
