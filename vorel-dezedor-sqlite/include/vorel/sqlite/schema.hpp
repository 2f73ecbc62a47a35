#pragma once
// The DDL of `setup: recreate` on SQLite: STRICT tables over the four storage classes, CHECKs that
// keep stored integers inside their property's range, and seed values in their stored form.
#include <vorel/backend/schema_recreate.hpp>

namespace vorel::sqlite {

class SqliteSchemaDialect final : public backend::SchemaDialect {
 public:
  [[nodiscard]] std::string quote_ident(std::string_view identifier) const override;
  [[nodiscard]] std::optional<std::string> create_schema(std::string_view schema) const override;
  [[nodiscard]] std::string insert_rows(std::string_view table, std::span<const std::string> columns,
                                        std::span<const std::string> rows) const override;
  [[nodiscard]] std::string generated_clause(const backend::TableDecl& table, std::string_view column) const override;
  /// The storage class of the column's property type.
  [[nodiscard]] std::string sql_type(const backend::TableColumn& column) const override;
  /// The storage class, the collation of a text and the CHECK that bounds the stored value.
  [[nodiscard]] std::string column_type(const backend::TableColumn& column) const override;
  [[nodiscard]] std::expected<std::string, std::string> literal(const ir::Value& value) const override;
  [[nodiscard]] std::expected<std::string, std::string> column_literal(const backend::TableColumn& column,
                                                                       const ir::Value& value) const override;
  [[nodiscard]] std::string generated_suffix() const override;
  [[nodiscard]] std::string table_suffix() const override;
  [[nodiscard]] backend::ColumnFacets stored_type(const backend::TableColumn& column) const override;
  [[nodiscard]] std::string placeholder(std::size_t n) const override;
  /// A decimal column's seed value becomes its integer mantissa at the column's scale.
  [[nodiscard]] std::expected<ir::Value, std::string> seed_param(const backend::TableColumn& column,
                                                                 const ir::Value& value) const override;
};

}  // namespace vorel::sqlite
