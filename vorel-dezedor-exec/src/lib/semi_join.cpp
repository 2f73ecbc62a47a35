// A fragment that needs only the rows matching another fragment's keys: the producer is held,
// its distinct key tuples collected, and the fragment run once per batch of them.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "lib/exec_state.hpp"

namespace vorel::exec {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

// The producer's plan does not name its output; a fragment that reads it through an ordinary
// binding declares the columns on its Input node.
std::optional<std::vector<ir::SharedText>> producer_columns(const ir::FragmentGraph& graph, std::uint32_t producer) {
  for (const ir::Fragment& fragment : graph.fragments) {
    for (const ir::Binding& binding : fragment.bindings) {
      if (binding.kind != ir::BindingKind::input || binding.from != producer) continue;
      for (ir::PlanId id : fragment.plan.subtree_ids(fragment.root)) {
        const auto* input = fragment.plan.node(id).get_if<ir::InputNode>();
        if (!input || input->slot != binding.input) continue;
        std::vector<ir::SharedText> names;
        for (const ir::ColumnDecl& column : input->columns) names.push_back(column.name);
        return names;
      }
    }
  }
  return std::nullopt;
}

bool unusable_key(const ir::Value& value) {
  if (value.kind() == ir::ValueKind::null) return true;
  const auto* number = value.get_if<double>();
  return number && std::isnan(*number);
}

std::string tuple_text(const std::vector<ir::Value>& tuple) {
  std::string text;
  for (const ir::Value& value : tuple) {
    text += value.text();
    text += '\x1f';
  }
  return text;
}

// The gathered rows of every batch, then one trailer without a count.
class GatheredStream final : public RowStream {
 public:
  GatheredStream(std::vector<Row> rows, std::vector<residual::ExpandCount> expand_counts)
      : rows_(std::move(rows)), expand_counts_(std::move(expand_counts)) {}

  std::optional<RowItem> next() override {
    if (next_ < rows_.size()) return RowItem(std::move(rows_[next_++]));
    if (done_) return std::nullopt;
    done_ = true;
    return RowItem(Trailer{.count = std::nullopt, .expand_counts = std::move(expand_counts_)});
  }

 private:
  std::vector<Row> rows_;
  std::vector<residual::ExpandCount> expand_counts_;
  std::size_t next_ = 0;
  bool done_ = false;
};

}  // namespace

std::expected<RowStreamPtr, ir::ExecError> run_fragment_graph(ExecState& state, std::uint32_t index,
                                                              const ir::Fragment& fragment,
                                                              std::vector<backend::BoundInput> inputs,
                                                              const ir::Binding& semi_join) {
  const std::uint32_t producer = semi_join.from;
  const auto columns = producer_columns(*state.graph, producer);
  if (!columns) {
    return std::unexpected(internal(fmt::format("{}: the columns of semi-join producer {} are not declared", index, producer)));
  }
  std::vector<std::size_t> positions;
  for (const ir::SharedText& key : semi_join.keys) {
    const auto found = std::ranges::find_if(*columns, [&](const ir::SharedText& c) { return c.view() == key.view(); });
    if (found == columns->end()) return std::unexpected(internal(fmt::format("{}: a semi-join key is not a producer column", index)));
    positions.push_back(std::size_t(found - columns->begin()));
  }

  auto held = hold_fragment(state, producer);
  if (!held) return std::unexpected(std::move(held.error()));
  std::uint64_t& uses = state.use_counts[producer];
  const std::uint64_t before = uses;
  if (uses > 0) --uses;
  if (before <= 1) state.held.erase(producer);

  std::vector<std::vector<ir::Value>> keys;
  {
    std::unordered_map<std::string, std::vector<std::size_t>> seen;
    for (const Row& row : (*held)->rows) {
      std::vector<ir::Value> tuple;
      tuple.reserve(positions.size());
      for (std::size_t position : positions) tuple.push_back(position < row.size() ? row[position] : ir::Value::null());
      if (std::ranges::any_of(tuple, unusable_key)) continue;
      auto& bucket = seen[tuple_text(tuple)];
      if (std::ranges::any_of(bucket, [&](std::size_t k) { return keys[k] == tuple; })) continue;
      bucket.push_back(keys.size());
      keys.push_back(std::move(tuple));
    }
  }
  held->reset();

  const std::size_t batch = semi_join.batch == 0 ? 1 : semi_join.batch;
  const std::size_t own_inputs = inputs.size();
  std::vector<Row> gathered;
  std::vector<residual::ExpandCount> expand_counts;
  std::uint8_t tick = std::uint8_t(state.row_tick & 0xFFu);
  for (std::size_t start = 0; start < keys.size(); start += batch) {
    inputs.resize(own_inputs);
    const std::size_t end = std::min(keys.size(), start + batch);
    inputs.push_back(backend::BoundInput{.input = semi_join.input,
                                         .rows = std::vector<Row>(keys.begin() + std::ptrdiff_t(start),
                                                                  keys.begin() + std::ptrdiff_t(end))});
    auto stream = run_unit(state, fragment, inputs);
    if (!stream) return std::unexpected(std::move(stream.error()));
    while (std::optional<RowItem> item = (*stream)->next()) {
      if (auto* row = std::get_if<Row>(&*item)) {
        if (tick == 255 && state.deadline && *state.deadline < Clock::now()) return std::unexpected(statement_timeout());
        ++tick;
        gathered.push_back(std::move(*row));
        if (gathered.size() > state.ctx.residual_rows) return std::unexpected(too_many_rows(state.ctx.residual_rows));
      } else if (auto* trailer = std::get_if<Trailer>(&*item)) {
        state.held_side_records.push_back(std::move(trailer->changes));
        std::ranges::move(trailer->expand_counts, std::back_inserter(expand_counts));
        break;
      } else {
        return std::unexpected(std::move(std::get<ir::ExecError>(*item)));
      }
    }
  }
  return std::make_unique<GatheredStream>(std::move(gathered), std::move(expand_counts));
}

}  // namespace vorel::exec
