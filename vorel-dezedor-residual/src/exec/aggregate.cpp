// Aggregate: groups its input by the group keys and computes one value per measure and group.
#include <fmt/format.h>

#include <vorel/residual/accumulator.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/key_index.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

class AggregateOperator final : public RowOperator {
 public:
  AggregateOperator(SharedProgram program, ir::PlanId node, OperatorPtr input)
      : program_(std::move(program)), node_(node), input_(std::move(input)) {}

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (input_) {
      OperatorPtr input = std::move(input_);
      if (auto done = aggregate(ctx, *input); !done) {
        results_.clear();
        return std::unexpected(std::move(done.error()));
      }
    }
    if (cursor_ >= results_.size()) return std::optional<ExecRow>();
    ctx.release_rows(1);
    if (charged_ > 0) --charged_;
    return std::optional<ExecRow>(ExecRow{std::move(results_[cursor_++]), nullptr});
  }

 private:
  struct Group {
    std::vector<ir::Value> keys;
    std::vector<Accumulator> measures;
  };

  std::vector<Accumulator> fresh_accumulators(const ir::AggregateNode& node) const {
    std::vector<Accumulator> measures;
    measures.reserve(node.measures.size());
    for (const auto& measure : node.measures) {
      const std::uint8_t code = measure.arg ? program_->tables.collation_of(*measure.arg) : 255;
      measures.emplace_back(measure.func, code, measure.arg.has_value(), measure.distinct);
    }
    return measures;
  }

  Result<void> aggregate(ResidualContext& ctx, RowOperator& input) {
    const auto& node = *program_->plan.node(node_).get_if<ir::AggregateNode>();
    const std::vector<std::uint8_t>& group_codes = key_codes(*program_, node_);
    std::vector<std::vector<KeyOrder>> measure_orders;
    for (const auto& measure : node.measures) {
      std::vector<std::uint8_t> codes;
      for (const auto& key : measure.order) codes.push_back(program_->tables.collation_of(key.expr));
      measure_orders.push_back(key_orders(measure.order, codes));
    }
    const std::string groups_holder = fmt::format("groups of Aggregate {}", node_text(node_));
    const std::string kept_holder = fmt::format("values kept by an ordered measure of Aggregate {}", node_text(node_));
    const std::string distinct_holder = fmt::format("values kept by a distinct measure of Aggregate {}", node_text(node_));
    EvalScope scope(*program_);
    std::vector<Group> groups;
    KeyListIndex index;
    KeyList key;
    std::vector<ir::Value> key_values;
    for (;;) {
      auto row = input.next(ctx);
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      const EvalRow over = EvalRow::of((*row)->values);
      key.clear();
      key_values.clear();
      for (std::size_t k = 0; k < node.groups.size(); ++k) {
        auto value = eval_expr(scope, node.groups[k].expr, over, ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        auto form = key_of_value(*value, code_at(group_codes, k), false, true);
        if (!form) return std::unexpected(std::move(form.error()));
        key.push_back(std::move(**form));
        key_values.push_back(std::move(*value));
      }
      auto found = index.find(key);
      if (!found) {
        if (auto charged = ctx.charge_rows(1, groups_holder); !charged) return charged;
        ++charged_;
        groups.push_back(Group{std::move(key_values), fresh_accumulators(node)});
        found = index.insert(key).first;
      }
      Group& group = groups[*found];
      for (std::size_t m = 0; m < node.measures.size(); ++m) {
        const ir::Measure& measure = node.measures[m];
        if (measure.filter) {
          auto value = eval_expr(scope, *measure.filter, over, ctx);
          if (!value) return std::unexpected(std::move(value.error()));
          auto truth = truth_value(*value);
          if (!truth) return std::unexpected(std::move(truth.error()));
          if (!truth->value_or(false)) continue;
        }
        ir::Value argument;
        if (measure.arg) {
          auto value = eval_expr(scope, *measure.arg, over, ctx);
          if (!value) return std::unexpected(std::move(value.error()));
          argument = std::move(*value);
        }
        std::vector<ir::Value> key_row;
        key_row.reserve(measure.order.size());
        for (const auto& order : measure.order) {
          auto value = eval_expr(scope, order.expr, over, ctx);
          if (!value) return std::unexpected(std::move(value.error()));
          key_row.push_back(std::move(*value));
        }
        if (measure.func.kind == ir::MeasureFn::Kind::concat || measure.func.kind == ir::MeasureFn::Kind::first) {
          if (auto charged = ctx.charge_rows(1, kept_holder); !charged) return charged;
          ++charged_;
        }
        const std::size_t distinct_before = group.measures[m].distinct_values();
        if (auto added = group.measures[m].add(std::move(argument), std::move(key_row)); !added) return added;
        // The values a distinct measure holds to recognise repeats count like kept values.
        if (group.measures[m].distinct_values() > distinct_before) {
          if (auto charged = ctx.charge_rows(1, distinct_holder); !charged) return charged;
          ++charged_;
        }
      }
    }
    if (node.groups.empty() && groups.empty()) groups.push_back(Group{{}, fresh_accumulators(node)});
    std::vector<Row> results;
    results.reserve(groups.size());
    for (Group& group : groups) {
      Row row = std::move(group.keys);
      for (std::size_t m = 0; m < group.measures.size(); ++m) {
        auto value = group.measures[m].result(measure_orders[m]);
        if (!value) return std::unexpected(std::move(value.error()));
        row.push_back(std::move(*value));
      }
      results.push_back(std::move(row));
    }
    ctx.release_rows(charged_);
    charged_ = 0;
    if (auto charged = ctx.charge_rows(results.size(), fmt::format("result rows of Aggregate {}", node_text(node_)));
        !charged) {
      return charged;
    }
    charged_ = results.size();
    results_ = std::move(results);
    return {};
  }

  SharedProgram program_;
  ir::PlanId node_;
  OperatorPtr input_;
  std::vector<Row> results_;
  std::size_t cursor_ = 0;
  std::uint64_t charged_ = 0;
};

}  // namespace

OperatorPtr make_aggregate(const SharedProgram& program, ir::PlanId node, OperatorPtr input) {
  return std::make_unique<AggregateOperator>(program, node, std::move(input));
}

}  // namespace vorel::residual
