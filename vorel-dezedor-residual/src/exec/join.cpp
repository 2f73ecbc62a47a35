// Join: the inner input is read completely (the build side), then each outer row is paired with
// the build rows for which the condition holds; equality keys narrow the candidates to one group.
#include <fmt/format.h>

#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/key_hash.hpp>
#include <vorel/residual/key_index.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

bool class_accepts(std::uint8_t key_class, ir::ValueKind kind) {
  using K = ir::ValueKind;
  switch (key_class) {
    case 0: return kind == K::int64 || kind == K::decimal;
    case 1: return kind == K::int64 || kind == K::decimal || kind == K::double_;
    case 2: return kind == K::string;
    case 3: return kind == K::boolean;
    case 4: return kind == K::date;
    case 5: return kind == K::time_of_day;
    case 6: return kind == K::date_time_offset;
    case 7: return kind == K::duration;
    case 8: return kind == K::guid;
    case 9: return kind == K::binary;
    default: return false;
  }
}

enum class RowKey : std::uint8_t { key, null, fault };

// Forms the key of one side's row into `key`.
Result<RowKey> row_key(const Row& row, const std::vector<std::uint64_t>& positions, const JoinKeys& keys, KeyList& key) {
  bool null = false;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (positions[k] >= row.size()) return RowKey::fault;
    const ir::Value& value = row[positions[k]];
    if (value.is_null()) {
      null = true;
      continue;
    }
    if (!class_accepts(keys.classes[k], value.kind())) return RowKey::fault;
  }
  if (null) return RowKey::null;
  key.clear();
  for (std::size_t k = 0; k < positions.size(); ++k) {
    auto part = key_of_value(row[positions[k]], keys.case_modes[k], keys.classes[k] == 1, false);
    if (!part) return std::unexpected(std::move(part.error()));
    if (!*part) return RowKey::null;
    key.push_back(std::move(**part));
  }
  return RowKey::key;
}

class JoinOperator final : public RowOperator {
 public:
  JoinOperator(SharedProgram program, ir::PlanId node, OperatorPtr outer, OperatorPtr inner, const JoinKeys* keys)
      : program_(std::move(program)), node_(node), outer_(std::move(outer)), inner_(std::move(inner)), keys_(keys) {
    const auto& join = *program_->plan.node(node_).get_if<ir::JoinNode>();
    kind_ = join.kind;
    condition_ = join.on;
  }

  Result<std::optional<ExecRow>> next(ResidualContext& ctx) override {
    if (inner_) {
      OperatorPtr inner = std::move(inner_);
      if (auto built = build(ctx, *inner); !built) return std::unexpected(std::move(built.error()));
    }
    EvalScope scope(*program_);
    for (;;) {
      if (tail_) {
        if (tail_position_ >= build_rows_.size()) return std::optional<ExecRow>();
        const std::size_t i = tail_position_++;
        if (matched_[i]) continue;
        return pair_row(nullptr, &build_rows_[i], nullptr);
      }
      if (!current_) {
        auto row = outer_->next(ctx);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) {
          if (kind_ == ir::JoinKind::full) {
            tail_ = true;
            continue;
          }
          return std::optional<ExecRow>();
        }
        if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
        current_ = std::move(**row);
        current_matched_ = false;
        candidate_ = 0;
        all_candidates_ = true;
        group_ = nullptr;
        group_size_ = build_rows_.size();
        if (indexed_) {
          auto key = row_key(current_->values, keys_->outer_positions, *keys_, probe_);
          if (!key) {
            current_.reset();
            return std::unexpected(std::move(key.error()));
          }
          if (*key == RowKey::key) {
            all_candidates_ = false;
            const auto found = index_.find(probe_);
            if (!found) {
              group_size_ = 0;
            } else {
              group_ = group_rows_.data() + group_offsets_[*found];
              group_size_ = group_offsets_[*found + 1] - group_offsets_[*found];
            }
          } else if (*key == RowKey::null) {
            all_candidates_ = false;
            group_size_ = 0;
          }
        }
      }
      while (candidate_ < group_size_) {
        const std::size_t build = all_candidates_ ? candidate_ : group_[candidate_];
        ++candidate_;
        if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
        auto value = eval_expr(scope, condition_, EvalRow::pair(&current_->values, &build_rows_[build]), ctx);
        if (!value) {
          current_.reset();
          return std::unexpected(std::move(value.error()));
        }
        auto truth = truth_value(*value);
        if (!truth) {
          current_.reset();
          return std::unexpected(std::move(truth.error()));
        }
        if (!truth->value_or(false)) continue;
        current_matched_ = true;
        matched_[build] = 1;
        switch (kind_) {
          case ir::JoinKind::inner:
          case ir::JoinKind::left:
          case ir::JoinKind::full: return pair_row(&current_->values, &build_rows_[build], current_->extras.get());
          case ir::JoinKind::semi: {
            ExecRow out = std::move(*current_);
            current_.reset();
            return std::optional<ExecRow>(std::move(out));
          }
          case ir::JoinKind::anti: candidate_ = group_size_; break;
        }
      }
      ExecRow outer = std::move(*current_);
      current_.reset();
      if (!current_matched_) {
        if (kind_ == ir::JoinKind::left || kind_ == ir::JoinKind::full) return pair_row(&outer.values, nullptr, outer.extras.get());
        if (kind_ == ir::JoinKind::anti) return std::optional<ExecRow>(std::move(outer));
      }
    }
  }

 private:
  static Result<std::optional<ExecRow>> pair_row(const Row* outer, const Row* inner, const RowExtras* extras) {
    ExecRow out;
    out.values.reserve(2);
    out.values.push_back(row_value(outer));
    out.values.push_back(row_value(inner));
    if (extras) out.extras = std::make_unique<RowExtras>(*extras);
    return std::optional<ExecRow>(std::move(out));
  }

  Result<void> build(ResidualContext& ctx, RowOperator& inner) {
    const std::string holder = fmt::format("the build side of Join {}", node_text(node_));
    for (;;) {
      auto row = inner.next(ctx);
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) break;
      if (auto charged = ctx.charge_rows(1, holder); !charged) return charged;
      build_rows_.push_back(std::move((*row)->values));
    }
    matched_.assign(build_rows_.size(), 0);
    if (!keys_ || !ctx.hash_joins) return {};
    // Group numbers in order of first appearance, then the rows of each group in build order.
    std::vector<std::uint32_t> group_of(build_rows_.size(), UINT32_MAX);
    std::vector<std::uint32_t> sizes;
    KeyList key;
    for (std::size_t i = 0; i < build_rows_.size(); ++i) {
      auto formed = row_key(build_rows_[i], keys_->inner_positions, *keys_, key);
      if (!formed) return std::unexpected(std::move(formed.error()));
      if (*formed == RowKey::fault) {
        index_.clear();
        return {};
      }
      if (*formed == RowKey::null) continue;
      const auto [group, inserted] = index_.insert(key);
      if (inserted) sizes.push_back(0);
      ++sizes[group];
      group_of[i] = group;
    }
    group_offsets_.assign(sizes.size() + 1, 0);
    for (std::size_t g = 0; g < sizes.size(); ++g) group_offsets_[g + 1] = group_offsets_[g] + sizes[g];
    group_rows_.assign(group_offsets_.back(), 0);
    std::vector<std::uint32_t> fill(group_offsets_.begin(), group_offsets_.end() - 1);
    for (std::size_t i = 0; i < build_rows_.size(); ++i) {
      if (group_of[i] != UINT32_MAX) group_rows_[fill[group_of[i]]++] = std::uint32_t(i);
    }
    indexed_ = true;
    return {};
  }

  SharedProgram program_;
  ir::PlanId node_;
  OperatorPtr outer_;
  OperatorPtr inner_;
  const JoinKeys* keys_;
  ir::JoinKind kind_{};
  ir::ExprId condition_{};

  std::vector<Row> build_rows_;
  std::vector<std::uint8_t> matched_;
  bool indexed_ = false;
  KeyListIndex index_;
  std::vector<std::uint32_t> group_offsets_;
  std::vector<std::uint32_t> group_rows_;
  KeyList probe_;

  std::optional<ExecRow> current_;
  bool current_matched_ = false;
  bool all_candidates_ = true;
  const std::uint32_t* group_ = nullptr;
  std::size_t group_size_ = 0;
  std::size_t candidate_ = 0;
  bool tail_ = false;
  std::size_t tail_position_ = 0;
};

}  // namespace

Result<OperatorPtr> build_join(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                               ResidualContext& ctx) {
  const auto& join = *program->plan.node(node).get_if<ir::JoinNode>();
  auto outer = build_operator(program, join.outer, selections, ctx);
  if (!outer) return outer;
  auto inner = build_operator(program, join.inner, selections, ctx);
  if (!inner) return inner;
  const auto keys = program->tables.join_keys.find(node);
  const JoinKeys* found = keys == program->tables.join_keys.end() ? nullptr : &keys->second;
  return OperatorPtr(std::make_unique<JoinOperator>(program, node, std::move(*outer), std::move(*inner), found));
}

}  // namespace vorel::residual
