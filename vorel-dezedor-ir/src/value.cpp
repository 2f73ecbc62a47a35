#include <vorel/ir/value.hpp>

#include <bit>
#include <cassert>

#include <fmt/format.h>

namespace vorel::ir {
namespace {

bool rows_equal(const std::vector<Value>& a, const std::vector<Value>& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].eq(b[i])) return false;
  }
  return true;
}

}  // namespace

bool ScalarType::matches(const ScalarType& other) const noexcept {
  if (kind != other.kind) return false;
  return kind != ScalarKind::enum_ || enum_name == other.enum_name;
}

IrType IrType::from_element(const IrType& collection) {
  return collection.struct_element ? structured(collection.struct_name) : of(collection.scalar);
}

bool operator==(const IrType& a, const IrType& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case IrType::Kind::null: return true;
    case IrType::Kind::scalar: return a.scalar == b.scalar;
    case IrType::Kind::structured: return a.struct_name == b.struct_name;
    case IrType::Kind::collection:
      return a.struct_element == b.struct_element &&
             (a.struct_element ? a.struct_name == b.struct_name : a.scalar == b.scalar);
  }
  return false;
}

IrType Value::ir_type() const {
  switch (kind()) {
    case ValueKind::null: return IrType::null();
    case ValueKind::decimal: return IrType::of(ScalarType::of(ScalarKind::decimal));
    case ValueKind::enum_: return IrType::of(ScalarType::enumeration(get_if<EnumValue>()->type_name));
    case ValueKind::collection: return IrType::collection_of(get_if<CollectionValue>()->element);
    case ValueKind::row: return IrType::structured(SharedText("$row"));
    case ValueKind::rows: return IrType::collection_of_struct(SharedText("$row"));
    default: return IrType::of(ScalarType::of(ScalarKind(std::uint8_t(kind()) - 1)));
  }
}

bool Value::eq(const Value& other) const noexcept {
  if (storage_.index() != other.storage_.index()) return false;
  return std::visit(
      [&](const auto& mine) -> bool {
        using T = std::decay_t<decltype(mine)>;
        const T& theirs = *std::get_if<T>(&other.storage_);
        if constexpr (std::is_same_v<T, double>) {
          return std::bit_cast<std::uint64_t>(mine) == std::bit_cast<std::uint64_t>(theirs);
        } else if constexpr (std::is_same_v<T, CollectionValue>) {
          return mine.element == theirs.element && rows_equal(mine.items, theirs.items);
        } else if constexpr (std::is_same_v<T, RowValue>) {
          return rows_equal(mine.fields, theirs.fields);
        } else if constexpr (std::is_same_v<T, RowsValue>) {
          if (mine.rows.size() != theirs.rows.size()) return false;
          for (std::size_t i = 0; i < mine.rows.size(); ++i) {
            if (!rows_equal(mine.rows[i], theirs.rows[i])) return false;
          }
          return true;
        } else {
          return mine == theirs;
        }
      },
      storage_);
}

std::string CollectionElementError::text() const {
  return fmt::format("collection element {} is {}, expected {}", index, found.text(), expected.text());
}

std::expected<CollectionValue, CollectionElementError> CollectionValue::make(ScalarType element,
                                                                             std::vector<Value> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    IrType type = items[i].ir_type();
    if (type.kind == IrType::Kind::null) continue;
    if (type.kind == IrType::Kind::scalar && type.scalar.matches(element)) continue;
    return std::unexpected(CollectionElementError{std::move(type), std::move(element), i});
  }
  return CollectionValue{std::move(element), std::move(items)};
}

std::optional<Decimal> coerce_decimal(const Decimal& value, const ScalarType& target) {
  if (target.kind != ScalarKind::decimal) return std::nullopt;
  if (target.scale) {
    const std::uint8_t scale = *target.scale;
    if (scale > max_decimal_scale) return std::nullopt;
    const Decimal fitted = extend_scale(round_half_away(value, scale), scale);
    if (target.precision) {
      const int allowed = scale >= *target.precision ? 0 : *target.precision - scale;
      if (integer_digits(fitted) > allowed) return std::nullopt;
    }
    return fitted;
  }
  if (target.precision && integer_digits(value) + value.scale > *target.precision) return std::nullopt;
  return value;
}

const SharedText& residual_backend_name() {
  static const SharedText name("residual");
  return name;
}

}  // namespace vorel::ir
