// Flat rows into output rows: joined rows become Row values, nested JSON parts are decoded.
#include <vorel/sql/row_shape.hpp>

namespace vorel::sql {
namespace {

const ir::IrType int64_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::int64));
const ir::IrType string_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string));

void set_type(std::vector<ir::IrType>& types, std::size_t position, const ir::IrType& type) {
  if (position < types.size()) types[position] = type;
}

void walk_types(std::span<const ColumnShape> shapes, std::vector<ir::IrType>& types) {
  for (const auto& shape : shapes) {
    if (const auto* value = std::get_if<ValueShape>(&shape.shape)) {
      set_type(types, value->position, value->type);
    } else if (const auto* row = std::get_if<RowShape>(&shape.shape)) {
      set_type(types, row->presence, int64_type);
      walk_types(row->children, types);
    } else {
      const auto& nested = std::get<NestedShape>(shape.shape);
      set_type(types, nested.position, nested.descriptor.bare_count ? int64_type : string_type);
    }
  }
}

ir::Value take(std::vector<ir::Value>& row, std::size_t position) {
  if (position >= row.size()) return ir::Value();
  return std::exchange(row[position], ir::Value());
}

std::expected<void, ir::ExecError> shape_into(std::span<const ColumnShape> shapes, std::vector<ir::Value>& row,
                                              std::uint64_t row_index, const Dialect* dialect,
                                              std::vector<CountSlot>& counts, std::uint64_t& allowance,
                                              std::vector<ir::Value>& out) {
  for (const auto& shape : shapes) {
    if (const auto* value = std::get_if<ValueShape>(&shape.shape)) {
      out.push_back(take(row, value->position));
    } else if (const auto* joined = std::get_if<RowShape>(&shape.shape)) {
      if (joined->presence >= row.size() || row[joined->presence].is_null()) {
        out.emplace_back();
        continue;
      }
      std::vector<ir::Value> children;
      children.reserve(joined->children.size());
      if (auto done = shape_into(joined->children, row, row_index, dialect, counts, allowance, children); !done) {
        return done;
      }
      out.emplace_back(ir::Value::Storage(ir::RowValue{std::move(children)}));
    } else {
      const auto& nested = std::get<NestedShape>(shape.shape);
      const auto& descriptor = nested.descriptor;
      auto cell = take(row, nested.position);
      if (const auto* count = cell.get_if<std::int64_t>(); count && descriptor.bare_count) {
        if (allowance == 0) return std::unexpected(nested_rows_over_limit());
        --allowance;
        std::vector<ir::Value> fields{ir::Value::int64(*count)};
        if (descriptor.cardinality != 0) {
          std::vector<std::vector<ir::Value>> rows;
          rows.push_back(std::move(fields));
          out.emplace_back(ir::Value::Storage(ir::RowsValue{std::move(rows)}));
        } else {
          out.emplace_back(ir::Value::Storage(ir::RowValue{std::move(fields)}));
        }
        continue;
      }
      const auto first_slot = counts.size();
      std::expected<ir::Value, ir::ExecError> decoded;
      if (const auto* text = cell.get_if<ir::StringValue>()) {
        decoded = decode_nested_value(text->text.view(), descriptor, dialect, counts, allowance);
      } else {
        decoded = decode_nested_value("null", descriptor, dialect, counts, allowance);
      }
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      for (auto i = first_slot; i < counts.size(); ++i) counts[i].path.insert(counts[i].path.begin(), row_index);
      out.push_back(std::move(*decoded));
    }
  }
  return {};
}

}  // namespace

std::vector<ir::IrType> read_column_types(std::span<const ColumnShape> shapes, std::optional<std::size_t> count_column,
                                          std::size_t column_count) {
  std::vector<ir::IrType> types(column_count, ir::IrType::null());
  walk_types(shapes, types);
  if (count_column) set_type(types, *count_column, int64_type);
  return types;
}

std::expected<std::vector<ir::Value>, ir::ExecError> shape_flat_row(std::span<const ColumnShape> shapes,
                                                                    std::vector<ir::Value>& row, std::uint64_t row_index,
                                                                    const Dialect* dialect,
                                                                    std::vector<CountSlot>& counts,
                                                                    std::uint64_t& allowance) {
  std::vector<ir::Value> out;
  out.reserve(shapes.size());
  if (auto done = shape_into(shapes, row, row_index, dialect, counts, allowance, out); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return out;
}

}  // namespace vorel::sql
