// Vector search: scores each row by the similarity of one of its vectors to the query vector.
#include <cmath>

#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

class VectorSearch final : public RowOperator {
 public:
  VectorSearch(OperatorPtr input, std::size_t field, ir::VectorMetric metric, std::vector<double> query)
      : input_(std::move(input)), field_(field), metric_(metric), query_(std::move(query)) {
    query_norm_ = -0.0;
    for (const double q : query_) query_norm_ += q * q;
  }

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    auto row = input_->next(ctx);
    if (!row || !*row) return row;
    Row& values = (*row)->values;
    static const ir::Value null_value;
    const ir::Value& vector = field_ < values.size() ? values[field_] : null_value;
    const auto* collection = vector.get_if<ir::CollectionValue>();
    if (!collection) {
      return std::unexpected(Error::evaluation(fmt::format("vector search over a {} value", value_type_name(vector))));
    }
    widened_.clear();
    for (const ir::Value& item : collection->items) {
      if (const auto* n = item.get_if<std::int64_t>()) widened_.push_back(double(*n));
      else if (const auto* d = item.get_if<double>()) widened_.push_back(*d);
      else if (const auto* m = item.get_if<ir::Decimal>()) widened_.push_back(ir::decimal_to_double(*m));
      else return std::unexpected(Error::evaluation("vector search over a collection with a null or non-number"));
    }
    if (widened_.size() != query_.size()) {
      return std::unexpected(Error::evaluation(
          fmt::format("vector of {} dimensions searched with a query of {}", widened_.size(), query_.size())));
    }
    double score = -0.0;
    switch (metric_) {
      case ir::VectorMetric::cosine: {
        double dot = -0.0, norm = -0.0;
        for (std::size_t i = 0; i < widened_.size(); ++i) {
          dot += widened_[i] * query_[i];
          norm += widened_[i] * widened_[i];
        }
        score = dot / (std::sqrt(norm) * std::sqrt(query_norm_));
        break;
      }
      case ir::VectorMetric::dot_product:
        for (std::size_t i = 0; i < widened_.size(); ++i) score += widened_[i] * query_[i];
        break;
      case ir::VectorMetric::euclidean: {
        double sum = -0.0;
        for (std::size_t i = 0; i < widened_.size(); ++i) sum += (widened_[i] - query_[i]) * (widened_[i] - query_[i]);
        score = -std::sqrt(sum);
        break;
      }
    }
    values.push_back(ir::Value::double_(score));
    return row;
  }
  Result<void> finish(ResidualContext& ctx) override { return input_->finish(ctx); }

 private:
  OperatorPtr input_;
  std::size_t field_;
  ir::VectorMetric metric_;
  std::vector<double> query_;
  double query_norm_;
  std::vector<double> widened_;
};

}  // namespace

Result<OperatorPtr> build_search(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                 ResidualContext& ctx) {
  const auto& search = *program->plan.node(node).get_if<ir::SearchNode>();
  const auto* vector = std::get_if<ir::VectorSearch>(&*search.spec);
  if (!vector) return std::unexpected(Error::unsupported("text search has no residual semantics"));
  const ir::ColumnList& columns = program->tables.row_type(search.input);
  std::optional<std::size_t> field;
  if (columns) {
    for (std::size_t i = 0; i < columns->size(); ++i) {
      if ((*columns)[i].name.view() == vector->column.view()) {
        field = i;
        break;
      }
    }
  }
  if (!field) return std::unexpected(Error::internal(node, "unknown vector field"));
  auto input = build_operator(program, search.input, selections, ctx);
  if (!input) return input;
  std::vector<double> query(vector->vector.begin(), vector->vector.end());
  return OperatorPtr(std::make_unique<VectorSearch>(std::move(*input), *field, vector->metric, std::move(query)));
}

}  // namespace vorel::residual
