#include <vorel/sqlite/scaled_functions.hpp>

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/residual/accumulator.hpp>
#include <vorel/residual/arith.hpp>
#include <vorel/residual/collate.hpp>
#include <vorel/residual/compare.hpp>

namespace vorel::sqlite {
namespace {

constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

// The functions run inside sqlite3_step on the thread that steps the statement, so the failure
// they raise last is kept per thread; the statement itself only reports SQLite's general error.
thread_local std::optional<std::string> raised_failure;

// Fails the call with an evaluation failure of the value, as the residual executor names it.
void fail_evaluation(sqlite3_context* ctx, std::string_view text) {
  raised_failure.emplace(text);
  sqlite3_result_error(ctx, text.data(), int(text.size()));
}

std::optional<ir::Decimal> parse(std::string_view text) {
  auto parsed = ir::decimal_from_str(text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

ir::Decimal from_int(std::int64_t m) {
  const bool negative = m < 0;
  const ir::UInt128 magnitude = negative ? ir::UInt128(-(__int128(m))) : ir::UInt128(m);
  return ir::Decimal{magnitude, 0, negative};
}

// Reads one operand: NULL is nothing, an INTEGER an Int64, a text its decimal. A REAL is refused:
// it holds no exact decimal.
bool operand(sqlite3_context* ctx, sqlite3_value* v, std::optional<ir::Value>& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out.reset(); return true;
    case SQLITE_INTEGER: out = ir::Value::int64(sqlite3_value_int64(v)); return true;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      auto d = parse(std::string_view(text, std::size_t(sqlite3_value_bytes(v))));
      if (!d) break;
      out = ir::Value::decimal(*d);
      return true;
    }
    default: break;
  }
  sqlite3_result_error(ctx, "a decimal operand that is neither an integer nor a decimal text", -1);
  return false;
}

void result_decimal(sqlite3_context* ctx, const ir::Value& value) {
  std::string text;
  if (const auto* d = value.get_if<ir::Decimal>()) {
    text = ir::decimal_text(*d);
  } else if (const auto* i = value.get_if<std::int64_t>()) {
    text = ir::decimal_text(from_int(*i));
  } else if (value.is_null()) {
    sqlite3_result_null(ctx);
    return;
  } else {
    sqlite3_result_error(ctx, "a decimal operation that gave no decimal", -1);
    return;
  }
  sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// The evaluator's own failures (division by zero, overflow) reach the client as evaluation errors
// with the evaluator's words, as on the other databases; anything else stays a database error.
void fail(sqlite3_context* ctx, const residual::Error& error) {
  const auto text = error.message().view();
  if (error.code() == residual::ErrorCode::evaluation) return fail_evaluation(ctx, text);
  sqlite3_result_error(ctx, text.data(), int(text.size()));
}

void decimal_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) {
    return sqlite3_result_error(ctx, "a scaled decimal that is not an integer mantissa", -1);
  }
  const auto scale = sqlite3_value_int64(argv[1]);
  if (scale < 0 || scale > ir::max_decimal_scale) return sqlite3_result_error(ctx, "a decimal scale beyond 28", -1);
  auto d = from_int(sqlite3_value_int64(argv[0]));
  d.scale = std::uint8_t(scale);
  result_decimal(ctx, ir::Value::decimal(d));
}

std::optional<ir::ArithOp> op_named(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (text == nullptr) return std::nullopt;
  const std::string_view name(text);
  if (name == "add") return ir::ArithOp::add;
  if (name == "sub") return ir::ArithOp::sub;
  if (name == "mul") return ir::ArithOp::mul;
  if (name == "div") return ir::ArithOp::div;
  if (name == "mod") return ir::ArithOp::mod;
  return std::nullopt;
}

void op_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto op = op_named(argv[0]);
  if (!op) return sqlite3_result_error(ctx, "an unknown decimal operation", -1);
  std::optional<ir::Value> a;
  std::optional<ir::Value> b;
  if (!operand(ctx, argv[1], a) || !operand(ctx, argv[2], b)) return;
  if (!a || !b) return sqlite3_result_null(ctx);
  // Two integers still compute as decimals: the expression is a decimal one.
  if (a->get_if<std::int64_t>() && b->get_if<std::int64_t>()) a = ir::Value::decimal(from_int(*a->get_if<std::int64_t>()));
  auto out = residual::arith_values(*op, *a, *b);
  if (!out) return fail(ctx, out.error());
  result_decimal(ctx, *out);
}

void neg_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<ir::Value> a;
  if (!operand(ctx, argv[0], a)) return;
  if (!a) return sqlite3_result_null(ctx);
  if (const auto* i = a->get_if<std::int64_t>()) a = ir::Value::decimal(from_int(*i));
  auto out = residual::negate_value(*a);
  if (!out) return fail(ctx, out.error());
  result_decimal(ctx, *out);
}

// SQLite's aggregate memory is only 8-byte aligned: the running sum is copied in and out.
struct SumState {
  bool any;
  bool failed;
  std::int64_t count;
  unsigned char sum[sizeof(ir::Decimal)];

  [[nodiscard]] ir::Decimal get() const {
    ir::Decimal d;
    std::memcpy(&d, sum, sizeof d);
    return d;
  }
  void set(const ir::Decimal& d) { std::memcpy(sum, &d, sizeof d); }
};

void sum_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (state == nullptr) return sqlite3_result_error_nomem(ctx);
  if (state->failed) return;
  std::optional<ir::Value> v;
  if (!operand(ctx, argv[0], v)) {
    state->failed = true;
    return;
  }
  if (!v) return;
  const auto d = residual::as_decimal(*v);
  if (!d) return;
  ++state->count;
  if (!state->any) {
    state->any = true;
    state->set(*d);
    return;
  }
  auto sum = residual::add_decimals(state->get(), *d);
  if (!sum) {
    state->failed = true;
    return fail_evaluation(ctx, "decimal overflow in sum");
  }
  state->set(*sum);
}

void sum_final(sqlite3_context* ctx) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (state == nullptr || !state->any) return sqlite3_result_null(ctx);
  if (state->failed) return;
  result_decimal(ctx, ir::Value::decimal(state->get()));
}

// Checked 64-bit integer arithmetic: an overflow or a zero divisor is an error with the residual
// executor's text; SQLite itself would turn the overflow into a REAL and the quotient into NULL.
bool int_operand(sqlite3_context* ctx, sqlite3_value* v, std::optional<std::int64_t>& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out.reset(); return true;
    case SQLITE_INTEGER: out = sqlite3_value_int64(v); return true;
    default: break;
  }
  sqlite3_result_error(ctx, "an integer operand that is not an integer", -1);
  return false;
}

void int_op_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto op = op_named(argv[0]);
  if (!op) return sqlite3_result_error(ctx, "an unknown integer operation", -1);
  std::optional<std::int64_t> a;
  std::optional<std::int64_t> b;
  if (!int_operand(ctx, argv[1], a) || !int_operand(ctx, argv[2], b)) return;
  if (!a || !b) return sqlite3_result_null(ctx);
  auto out = residual::arith_values(*op, ir::Value::int64(*a), ir::Value::int64(*b));
  if (!out) return fail(ctx, out.error());
  sqlite3_result_int64(ctx, *out->get_if<std::int64_t>());
}

void int_neg_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<std::int64_t> a;
  if (!int_operand(ctx, argv[0], a)) return;
  if (!a) return sqlite3_result_null(ctx);
  auto out = residual::negate_value(ir::Value::int64(*a));
  if (!out) return fail(ctx, out.error());
  sqlite3_result_int64(ctx, *out->get_if<std::int64_t>());
}

// The statements the server writes frame their windows from the partition's first row, so no
// row ever leaves a frame; a frame that drops rows is refused rather than computed inexactly.
void refuse_inverse(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_error(ctx, "a window frame that drops rows from a decimal sum", -1);
}

void avg_final(sqlite3_context* ctx) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (state == nullptr || !state->any) return sqlite3_result_null(ctx);
  if (state->failed) return;
  const auto average = residual::average_decimal(state->get(), state->count);
  if (!average) return fail_evaluation(ctx, "decimal overflow in avg");
  result_decimal(ctx, ir::Value::decimal(*average));
}

// Orders two decimal texts by value; a text that is not a decimal sorts after every decimal, by bytes.
int collate(void*, int na, const void* a, int nb, const void* b) {
  const std::string_view ta(static_cast<const char*>(a), std::size_t(na));
  const std::string_view tb(static_cast<const char*>(b), std::size_t(nb));
  const auto da = parse(ta);
  const auto db = parse(tb);
  if (da && db) {
    switch (residual::compare_decimals(*da, *db)) {
      case residual::PartialOrdering::less: return -1;
      case residual::PartialOrdering::greater: return 1;
      default: return 0;
    }
  }
  if (da) return -1;
  if (db) return 1;
  return ta.compare(tb);
}

// SQLite's own lower() and upper() change ASCII letters only; these give the full Unicode
// mappings the in-memory evaluator gives, so tolower/toupper answer alike on every database.
template <std::string (*Map)(std::string_view)>
void case_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (bytes == nullptr) return sqlite3_result_error_nomem(ctx);
  const std::string mapped = Map(std::string_view(bytes, std::size_t(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text(ctx, mapped.data(), int(mapped.size()), SQLITE_TRANSIENT);
}

}  // namespace

void forget_function_failure() noexcept { raised_failure.reset(); }

std::optional<std::string> take_function_failure() noexcept {
  std::optional<std::string> taken = std::move(raised_failure);
  raised_failure.reset();
  return taken;
}

int register_scaled_functions(sqlite3* db) noexcept {
  int rc = sqlite3_create_function_v2(db, "vorel_decimal", 2, flags, nullptr, decimal_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "vorel_decimal_op", 3, flags, nullptr, op_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "vorel_decimal_neg", 1, flags, nullptr, neg_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "vorel_int_op", 3, flags, nullptr, int_op_fn, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_create_function_v2(db, "vorel_int_neg", 1, flags, nullptr, int_neg_fn, nullptr, nullptr, nullptr);
  // The aggregates serve as window functions too; their running value is their final one.
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_window_function(db, "vorel_decimal_sum", 1, flags, nullptr, sum_step, sum_final, sum_final,
                                        refuse_inverse, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_window_function(db, "vorel_decimal_avg", 1, flags, nullptr, sum_step, avg_final, avg_final,
                                        refuse_inverse, nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_create_collation_v2(db, "vorel_decimal", SQLITE_UTF8, nullptr, collate, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, case_fn<residual::lower_text>, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "upper", 1, flags, nullptr, case_fn<residual::upper_text>, nullptr, nullptr, nullptr);
  }
  return rc;
}

}  // namespace vorel::sqlite
