// Output columns: equality of columns and lists, the shared empty list, declared columns.
#include <vorel/ir/validate.hpp>

namespace vorel::ir {

bool same_columns(const ColumnList& a, const ColumnList& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

bool operator==(const OutputColumn& a, const OutputColumn& b) {
  if (a.nullable != b.nullable || !(a.name == b.name) || a.type.index() != b.type.index()) return false;
  if (const auto* type = std::get_if<IrType>(&a.type)) return *type == std::get<IrType>(b.type);
  if (const auto* row = std::get_if<NestedRow>(&a.type)) return same_columns(row->columns, std::get<NestedRow>(b.type).columns);
  return same_columns(std::get<RowList>(a.type).columns, std::get<RowList>(b.type).columns);
}

const ColumnList& empty_columns() {
  static const ColumnList empty = std::make_shared<const std::vector<OutputColumn>>();
  return empty;
}

ColumnList output_columns(const std::vector<ColumnDecl>& declared) {
  std::vector<OutputColumn> columns;
  columns.reserve(declared.size());
  for (const ColumnDecl& column : declared) columns.push_back({column.name, column.type, column.flag != 0});
  return std::make_shared<const std::vector<OutputColumn>>(std::move(columns));
}

}  // namespace vorel::ir
