// The argument rules of the built-in functions and of the database operations.
#include <vorel/ir/typing_rules.hpp>

#include <fmt/format.h>

namespace vorel::ir::typing {
namespace {

using Kind = IrType::Kind;

bool null(const IrType& t) { return t.kind == Kind::null; }
bool is(const IrType& t, ScalarKind kind) { return t.kind == Kind::scalar && t.scalar.kind == kind; }
bool is_or_null(const IrType& t, ScalarKind kind) { return null(t) || is(t, kind); }
bool numeric(const IrType& t) { return is(t, ScalarKind::int64) || is(t, ScalarKind::decimal) || is(t, ScalarKind::double_); }
bool numeric_or_null(const IrType& t) { return null(t) || numeric(t); }
bool collection(const IrType& t) { return t.kind == Kind::collection; }
bool collection_or_null(const IrType& t) { return null(t) || collection(t); }
IrType scalar(ScalarKind kind) { return IrType::of(ScalarType::of(kind)); }
IrType plain_decimal() { return IrType::of(ScalarType::decimal(std::nullopt, std::nullopt)); }

bool elements_exactly_equal(const IrType& a, const IrType& b) {
  if (a.struct_element || b.struct_element) return a.struct_element && b.struct_element && a.struct_name == b.struct_name;
  return a.scalar == b.scalar;
}

std::optional<IrType> function_result(Function function, std::span<const IrType> a) {
  switch (function) {
    case Function::concat:
      if (is_or_null(a[0], ScalarKind::string) && is_or_null(a[1], ScalarKind::string)) return scalar(ScalarKind::string);
      if (collection(a[0]) && null(a[1])) return a[0];
      if (null(a[0]) && collection(a[1])) return a[1];
      if (collection(a[0]) && collection(a[1]) && elements_exactly_equal(a[0], a[1])) return a[0];
      return std::nullopt;
    case Function::contains:
    case Function::startswith:
    case Function::endswith:
    case Function::indexof: {
      const IrType result = function == Function::indexof ? scalar(ScalarKind::int64) : scalar(ScalarKind::boolean);
      if (is_or_null(a[0], ScalarKind::string) && is_or_null(a[1], ScalarKind::string)) return result;
      if (collection_or_null(a[0]) && collection_or_null(a[1]) && collection_elements_compatible(a[0], a[1])) return result;
      return std::nullopt;
    }
    case Function::length:
      if (is_or_null(a[0], ScalarKind::string) || collection(a[0])) return scalar(ScalarKind::int64);
      return std::nullopt;
    case Function::substring: {
      for (std::size_t i = 1; i < a.size(); ++i) {
        if (!is_or_null(a[i], ScalarKind::int64)) return std::nullopt;
      }
      if (is_or_null(a[0], ScalarKind::string)) return scalar(ScalarKind::string);
      if (collection(a[0])) return a[0];
      return std::nullopt;
    }
    case Function::hassubset:
    case Function::hassubsequence:
      if (collection_or_null(a[0]) && collection_or_null(a[1]) && collection_elements_compatible(a[0], a[1])) {
        return scalar(ScalarKind::boolean);
      }
      return std::nullopt;
    case Function::tolower:
    case Function::toupper:
    case Function::trim:
      if (is_or_null(a[0], ScalarKind::string)) return scalar(ScalarKind::string);
      return std::nullopt;
    case Function::date:
      if (is_or_null(a[0], ScalarKind::date_time_offset)) return scalar(ScalarKind::date);
      return std::nullopt;
    case Function::time:
      if (is_or_null(a[0], ScalarKind::date_time_offset)) return scalar(ScalarKind::time_of_day);
      return std::nullopt;
    case Function::totaloffsetminutes:
      if (is_or_null(a[0], ScalarKind::date_time_offset)) return scalar(ScalarKind::int64);
      return std::nullopt;
    case Function::year:
    case Function::month:
    case Function::day:
      if (is_or_null(a[0], ScalarKind::date) || is(a[0], ScalarKind::date_time_offset)) return scalar(ScalarKind::int64);
      return std::nullopt;
    case Function::hour:
    case Function::minute:
    case Function::second:
    case Function::fractionalseconds:
      if (is_or_null(a[0], ScalarKind::time_of_day) || is(a[0], ScalarKind::date_time_offset)) {
        return function == Function::fractionalseconds ? plain_decimal() : scalar(ScalarKind::int64);
      }
      return std::nullopt;
    case Function::totalseconds:
      if (is_or_null(a[0], ScalarKind::duration)) return plain_decimal();
      return std::nullopt;
    case Function::now:
    case Function::mindatetime:
    case Function::maxdatetime: return scalar(ScalarKind::date_time_offset);
    case Function::ceiling:
    case Function::floor:
    case Function::round:
      if (null(a[0])) return IrType::null();
      if (is(a[0], ScalarKind::int64) || is(a[0], ScalarKind::decimal)) return plain_decimal();
      if (is(a[0], ScalarKind::double_)) return scalar(ScalarKind::double_);
      return std::nullopt;
    case Function::has: {
      const bool a_enum = is(a[0], ScalarKind::enum_);
      const bool b_enum = is(a[1], ScalarKind::enum_);
      if (a_enum && b_enum && a[0].scalar.enum_name == a[1].scalar.enum_name) return scalar(ScalarKind::boolean);
      if ((a_enum && null(a[1])) || (null(a[0]) && b_enum)) return scalar(ScalarKind::boolean);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The accepted argument counts of a function as shown in messages.
std::string_view function_arity(Function function) {
  switch (function) {
    case Function::concat:
    case Function::contains:
    case Function::startswith:
    case Function::endswith:
    case Function::indexof:
    case Function::hassubset:
    case Function::hassubsequence:
    case Function::has: return "2";
    case Function::substring: return "2 or 3";
    case Function::now:
    case Function::mindatetime:
    case Function::maxdatetime: return "0";
    default: return "1";
  }
}

bool count_fits(std::string_view arity, std::size_t count) {
  if (arity == "2 or 3") return count == 2 || count == 3;
  if (arity == "1 or 2") return count == 1 || count == 2;
  return count == std::size_t(arity.front() - '0');
}

std::optional<IrType> db_result(DbOp op, std::span<const IrType> a) {
  switch (op) {
    case DbOp::add:
    case DbOp::sub:
    case DbOp::mul:
    case DbOp::div: {
      if (!numeric_or_null(a[0]) || !numeric_or_null(a[1])) return std::nullopt;
      IrType result;
      if (null(a[0]) && null(a[1])) {
        return IrType::null();
      } else if (null(a[0]) || null(a[1])) {
        result = null(a[0]) ? a[1] : a[0];
      } else {
        const ScalarKind kind = combine_numeric(a[0].scalar.kind, a[1].scalar.kind);
        result = kind == ScalarKind::decimal ? plain_decimal() : scalar(kind);
      }
      if (op == DbOp::div && is(result, ScalarKind::int64)) return plain_decimal();
      return result;
    }
    case DbOp::round:
      if (!numeric_or_null(a[0]) || (a.size() == 2 && !is_or_null(a[1], ScalarKind::int64))) return std::nullopt;
      return a[0];
    case DbOp::to_text:
      if (numeric_or_null(a[0])) return scalar(ScalarKind::string);
      return std::nullopt;
    case DbOp::to_integer:
    case DbOp::to_double:
      if (numeric_or_null(a[0]) || is(a[0], ScalarKind::string)) {
        return scalar(op == DbOp::to_integer ? ScalarKind::int64 : ScalarKind::double_);
      }
      return std::nullopt;
    case DbOp::to_date:
    case DbOp::to_date_time:
    case DbOp::to_time: {
      if (!is_or_null(a[0], ScalarKind::string)) return std::nullopt;
      if (op == DbOp::to_date) return scalar(ScalarKind::date);
      return scalar(op == DbOp::to_date_time ? ScalarKind::date_time_offset : ScalarKind::time_of_day);
    }
  }
  return std::nullopt;
}

std::string_view db_arity(DbOp op) {
  switch (op) {
    case DbOp::add:
    case DbOp::sub:
    case DbOp::mul:
    case DbOp::div: return "2";
    case DbOp::round: return "1 or 2";
    default: return "1";
  }
}

[[nodiscard]] std::expected<IrType, TypingError> signature(std::string name, std::string_view arity, std::span<const IrType> args,
                                             std::optional<IrType> (*rows)(std::span<const IrType>, const void*),
                                             const void* which) {
  if (!count_fits(arity, args.size())) {
    return std::unexpected(TypingError{
        .kind = TypingError::Kind::arity, .text_field = std::move(name), .expected = std::string(arity), .found = args.size()});
  }
  if (auto result = rows(args, which)) return std::move(*result);
  return std::unexpected(TypingError{.kind = TypingError::Kind::no_signature,
                                     .text_field = std::move(name),
                                     .arguments = std::vector<IrType>(args.begin(), args.end())});
}

}  // namespace

std::expected<IrType, TypingError> call_type(Function function, std::span<const IrType> args) {
  return signature(
      std::string(function_name(function)), function_arity(function), args,
      [](std::span<const IrType> a, const void* which) { return function_result(*static_cast<const Function*>(which), a); },
      &function);
}

std::expected<IrType, TypingError> db_call_type(DbOp op, std::span<const IrType> args) {
  return signature(
      fmt::format("db.{}", op_name(op)), db_arity(op), args,
      [](std::span<const IrType> a, const void* which) { return db_result(*static_cast<const DbOp*>(which), a); }, &op);
}

}  // namespace vorel::ir::typing
