// Expand: attaches to every outer row the rows of its correlated sub-plan as one new value.
#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/correlate.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

class ExpandOperator final : public RowOperator {
 public:
  ExpandOperator(SharedProgram program, ir::PlanId node, OperatorPtr input, Selections selections)
      : program_(std::move(program)), node_(node), input_(std::move(input)), selections_(std::move(selections)) {
    const auto& expand = *program_->plan.node(node_).get_if<ir::ExpandNode>();
    each_ = expand.each;
    expand_id_ = expand.slot;
    single_ = expand.navigation->cardinality == ir::Cardinality::one;
  }

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    auto row = input_->next(ctx);
    if (!row || !*row) return row;
    ExecRow& outer = **row;
    const auto correlation = program_->tables.correlations.find(each_);
    if (correlation == program_->tables.correlations.end()) {
      return std::unexpected(Error::internal(node_, "expand correlation was not prepared"));
    }
    auto positions = correlated_rows(*program_, each_, correlation->second, outer.values, ctx);
    if (!positions) return std::unexpected(std::move(positions.error()));
    Selections selections = selections_;
    bind_input_leaf(selections, correlation->second.leaf, std::move(*positions));

    std::vector<ExecRow> inner;
    {
      auto tree = build_operator(program_, each_, selections, ctx);
      if (!tree) return std::unexpected(std::move(tree.error()));
      const std::string holder = fmt::format("nested rows of Expand {}", node_text(node_));
      for (;;) {
        auto pulled = (*tree)->next(ctx);
        if (!pulled) return std::unexpected(std::move(pulled.error()));
        if (!*pulled) break;
        if (auto charged = ctx.charge_rows(1, holder); !charged) return std::unexpected(std::move(charged.error()));
        inner.push_back(std::move(**pulled));
      }
    }
    std::vector<ExpandCount> counts;
    if (const auto counted = program_->counted_subplans.find(each_); counted != program_->counted_subplans.end()) {
      if (const auto total = ctx.counts.find(counted->second); total != ctx.counts.end()) {
        counts.push_back(ExpandCount{{}, total->second, expand_id_});
        ctx.counts.erase(total);
      }
    }
    const auto lift = [&](ExecRow& nested, std::uint64_t position) {
      if (!nested.extras) return;
      for (ExpandCount& count : nested.extras->expand_counts) {
        count.path.insert(count.path.begin(), position);
        counts.push_back(std::move(count));
      }
    };
    ir::Value value;
    if (single_) {
      if (inner.size() > 1) {
        ctx.release_rows(inner.size());
        return std::unexpected(Error::evaluation(fmt::format("Expand {} of a single-valued navigation found {} related rows",
                                                             node_text(node_), inner.size())));
      }
      if (inner.size() == 1) {
        lift(inner[0], 0);
        value = ir::Value(ir::Value::Storage(ir::RowValue{std::move(inner[0].values)}));
      }
    } else {
      ir::RowsValue rows;
      rows.rows.reserve(inner.size());
      for (std::size_t j = 0; j < inner.size(); ++j) {
        lift(inner[j], j);
        rows.rows.push_back(std::move(inner[j].values));
      }
      value = ir::Value(ir::Value::Storage(std::move(rows)));
    }
    ctx.release_rows(inner.size());
    outer.values.push_back(std::move(value));
    if (!counts.empty()) {
      if (!outer.extras) outer.extras = std::make_unique<RowExtras>();
      for (ExpandCount& count : counts) outer.extras->expand_counts.push_back(std::move(count));
    }
    return row;
  }

  Result<void> finish(ResidualContext& ctx) override { return input_->finish(ctx); }

 private:
  SharedProgram program_;
  ir::PlanId node_;
  OperatorPtr input_;
  Selections selections_;
  ir::PlanId each_{};
  std::uint32_t expand_id_ = 0;
  bool single_ = false;
};

}  // namespace

Result<OperatorPtr> build_expand(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                 ResidualContext& ctx) {
  auto input = build_operator(program, program->plan.node(node).get_if<ir::ExpandNode>()->input, selections, ctx);
  if (!input) return input;
  return OperatorPtr(std::make_unique<ExpandOperator>(program, node, std::move(*input), selections));
}

}  // namespace vorel::residual
