#include <vorel/residual/accumulator.hpp>

#include <cmath>

#include <fmt/format.h>

#include <vorel/residual/eval.hpp>
#include <vorel/residual/key_value.hpp>

namespace vorel::residual {

using Kind = ir::MeasureFn::Kind;

std::optional<ir::Decimal> add_decimals(const ir::Decimal& a, const ir::Decimal& b) {
  const std::uint8_t scale = std::max(a.scale, b.scale);
  const auto scaled = [&](const ir::Decimal& d) -> std::optional<ir::UInt128> {
    const ir::UInt128 factor = ir::power_of_ten(scale - d.scale);
    if (d.mantissa > ~ir::UInt128(0) / factor) return std::nullopt;
    return d.mantissa * factor;
  };
  const auto ma = scaled(a), mb = scaled(b);
  if (!ma || !mb) return std::nullopt;
  ir::Decimal sum{.scale = scale};
  if (a.negative == b.negative) {
    sum.mantissa = *ma + *mb;
    sum.negative = a.negative;
  } else if (*ma >= *mb) {
    sum.mantissa = *ma - *mb;
    sum.negative = a.negative;
  } else {
    sum.mantissa = *mb - *ma;
    sum.negative = b.negative;
  }
  if (sum.mantissa >= ir::decimal_mantissa_limit) return std::nullopt;
  if (sum.mantissa == 0) sum.negative = false;
  return sum;
}

std::optional<ir::Decimal> average_decimal(const ir::Decimal& sum, std::int64_t count) {
  const ir::Decimal divisor{.mantissa = ir::UInt128(count), .scale = 0, .negative = count < 0};
  for (int scale = ir::max_decimal_scale; scale >= 0; --scale) {
    auto quotient = ir::divide_to_scale(sum, divisor, std::uint32_t(scale), ir::RoundingMode::half_even);
    if (!quotient) {
      if (quotient.error() == ir::DecimalOpError::overflow) continue;
      return std::nullopt;
    }
    ir::Decimal q = *quotient;
    while (q.scale > 0 && q.mantissa % 10 == 0) {
      q.mantissa /= 10;
      --q.scale;
    }
    if (q.mantissa == 0) q = ir::Decimal{};
    return q;
  }
  return std::nullopt;
}

Accumulator::Accumulator(ir::MeasureFn function, std::uint8_t case_mode, bool has_argument, bool distinct)
    : function_(std::move(function)), case_mode_(case_mode), has_argument_(has_argument), distinct_(distinct) {}

Result<void> Accumulator::add(ir::Value value, std::vector<ir::Value> key_row) {
  if (!has_argument_) {
    ++count_;
    return {};
  }
  const Kind kind = function_.kind;
  if (value.is_null()) {
    if (kind == Kind::first) {
      if (!first_value_) first_value_ = value;
      ++kept_count_;
      if (!running_only_) kept_.push_back(Kept{std::move(key_row), std::move(value)});
    }
    return {};
  }
  if (distinct_ && kind != Kind::first) {
    auto key = key_of_value(value, case_mode_, false, true);
    if (!key) return std::unexpected(std::move(key.error()));
    if (!seen_) seen_.emplace();
    if (!seen_->insert(std::move(**key)).second) return {};
  }
  switch (kind) {
    case Kind::count: ++count_; return {};
    case Kind::sum:
    case Kind::avg: {
      ++count_;
      const auto sum_over = [&] {
        return std::unexpected(Error::evaluation(fmt::format("sum over {}", value_type_name(value))));
      };
      if (const auto* d = value.get_if<double>(); d && !std::isfinite(*d)) non_finite_seen_ = true;
      switch (sum_state_) {
        case SumState::none:
          if (const auto* n = value.get_if<std::int64_t>()) {
            if (kind == Kind::sum) {
              sum_state_ = SumState::int64;
              int_sum_ = *n;
            } else {
              sum_state_ = SumState::decimal;
              decimal_sum_ = *as_decimal(value);
            }
          } else if (const auto* u = value.get_if<ir::UInt128Value>()) {
            sum_state_ = SumState::uint128;
            uint_sum_ = u->value;
          } else if (const auto* m = value.get_if<ir::Decimal>()) {
            sum_state_ = SumState::decimal;
            decimal_sum_ = *m;
          } else if (const auto* d = value.get_if<double>()) {
            sum_state_ = SumState::double_;
            double_sum_ = *d;
          } else {
            return sum_over();
          }
          return {};
        case SumState::int64: {
          const auto* n = value.get_if<std::int64_t>();
          if (!n) return sum_over();
          if (__builtin_add_overflow(int_sum_, *n, &int_sum_)) {
            return std::unexpected(Error::evaluation("int64 overflow in sum"));
          }
          return {};
        }
        case SumState::uint128: {
          const auto* u = value.get_if<ir::UInt128Value>();
          if (!u) return sum_over();
          const ir::UInt128 before = uint_sum_;
          uint_sum_ += u->value;
          if (uint_sum_ < before) return std::unexpected(Error::evaluation("uint128 overflow in sum"));
          return {};
        }
        case SumState::decimal: {
          const auto operand = as_decimal(value);
          if (!operand) return sum_over();
          const auto sum = add_decimals(decimal_sum_, *operand);
          if (!sum) return std::unexpected(Error::evaluation("decimal overflow in sum"));
          decimal_sum_ = *sum;
          return {};
        }
        case SumState::double_: {
          const auto* d = value.get_if<double>();
          if (!d) return sum_over();
          double_sum_ += *d;
          return {};
        }
      }
      return {};
    }
    case Kind::min:
    case Kind::max: {
      if (!current_) {
        current_ = std::move(value);
        return {};
      }
      auto order = compare_total(value, *current_, case_mode_);
      if (!order) return std::unexpected(std::move(order.error()));
      if ((kind == Kind::min && *order == PartialOrdering::less) || (kind == Kind::max && *order == PartialOrdering::greater)) {
        current_ = std::move(value);
      }
      return {};
    }
    case Kind::concat:
      if (const auto* text = value.get_if<ir::StringValue>()) {
        if (has_text_) running_text_ += function_.separator.view();
        running_text_ += text->text.view();
        has_text_ = true;
      } else if (!first_non_string_) {
        first_non_string_ = value;
      }
      ++kept_count_;
      if (!running_only_) kept_.push_back(Kept{std::move(key_row), std::move(value)});
      return {};
    case Kind::first:
      if (!first_value_) first_value_ = value;
      ++kept_count_;
      if (!running_only_) kept_.push_back(Kept{std::move(key_row), std::move(value)});
      return {};
  }
  return {};
}

Result<ir::Value> Accumulator::result(std::span<const KeyOrder> orders) const {
  const auto double_result = [&](double value) -> Result<ir::Value> {
    if (!std::isfinite(value) && !non_finite_seen_) return std::unexpected(Error::evaluation("double overflow"));
    return ir::Value::double_(value);
  };
  switch (function_.kind) {
    case Kind::count: return ir::Value::int64(count_);
    case Kind::sum:
      switch (sum_state_) {
        case SumState::none: return ir::Value::null();
        case SumState::int64: return ir::Value::int64(int_sum_);
        case SumState::uint128: return ir::Value::uint128(uint_sum_);
        case SumState::decimal: return ir::Value::decimal(decimal_sum_);
        case SumState::double_: return double_result(double_sum_);
      }
      return ir::Value::null();
    case Kind::avg:
      switch (sum_state_) {
        case SumState::none: return ir::Value::null();
        case SumState::int64:  // an average keeps its integers as decimals from the first one on
        case SumState::decimal: {
          const auto average = average_decimal(decimal_sum_, count_);
          if (!average) return std::unexpected(Error::evaluation("decimal overflow in avg"));
          return ir::Value::decimal(*average);
        }
        case SumState::uint128:
          return std::unexpected(Error::evaluation("avg over uint128 (the typing pass should have rejected this)"));
        case SumState::double_: return double_result(double_sum_ / double(count_));
      }
      return ir::Value::null();
    case Kind::min:
    case Kind::max: return current_ ? *current_ : ir::Value::null();
    case Kind::concat:
    case Kind::first: {
      if (kept_count_ == 0) return ir::Value::null();
      if (orders.empty() || running_only_) {
        if (function_.kind == Kind::first) return *first_value_;
        if (first_non_string_) {
          return std::unexpected(Error::evaluation(fmt::format("concat over {}", value_type_name(*first_non_string_))));
        }
        return ir::Value::string(ir::SharedText(running_text_));
      }
      std::vector<const Kept*> sorted;
      sorted.reserve(kept_.size());
      for (const Kept& entry : kept_) sorted.push_back(&entry);
      if (auto done = sort_by_key_rows(
              sorted, [](const Kept* entry) { return std::span<const ir::Value>(entry->keys); }, orders);
          !done) {
        return std::unexpected(std::move(done.error()));
      }
      if (function_.kind == Kind::first) return sorted.front()->value;
      std::string joined;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto* text = sorted[i]->value.get_if<ir::StringValue>();
        if (!text) {
          return std::unexpected(Error::evaluation(fmt::format("concat over {}", value_type_name(sorted[i]->value))));
        }
        if (i > 0) joined += function_.separator.view();
        joined += text->text.view();
      }
      return ir::Value::string(ir::SharedText(std::move(joined)));
    }
  }
  return ir::Value::null();
}

}  // namespace vorel::residual
