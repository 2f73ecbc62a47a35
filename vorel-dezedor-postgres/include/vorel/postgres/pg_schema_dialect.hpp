#pragma once
// The PostgreSQL text of `setup: recreate`: column types, identity columns, CHECK constraints,
// literals of column defaults, multi-row inserts with `$n` placeholders and the identity reset.
#include <vorel/backend/schema_recreate.hpp>

namespace vorel::postgres {

/// Upper bound of a VARCHAR length the server accepts; longer declared lengths become TEXT.
inline constexpr std::uint32_t max_varchar_length = 10485760;

class PgSchemaDialect final : public backend::SchemaDialect {
 public:
  [[nodiscard]] std::string quote_ident(std::string_view identifier) const override;
  [[nodiscard]] std::optional<std::string> create_schema(std::string_view schema) const override;
  [[nodiscard]] std::string insert_rows(std::string_view table, std::span<const std::string> columns,
                                        std::span<const std::string> rows) const override;
  [[nodiscard]] std::string generated_clause(const backend::TableDecl& table, std::string_view column) const override;
  /// The type of the Edm type alone, with the declared length of a text.
  [[nodiscard]] std::string sql_type(const backend::TableColumn& column) const override;
  /// The full type: fractional-second digits and a text's collation added.
  [[nodiscard]] std::string column_type(const backend::TableColumn& column) const override;
  [[nodiscard]] std::expected<std::string, std::string> literal(const ir::Value& value) const override;
  [[nodiscard]] std::vector<std::string> column_checks(const backend::TableColumn& column) const override;
  [[nodiscard]] std::string generated_suffix() const override;
  [[nodiscard]] std::optional<std::string> resync_generated(std::string_view table,
                                                            std::string_view column) const override;
  /// The server keeps at most six fractional-second digits when a column declares none.
  [[nodiscard]] backend::ColumnFacets stored_type(const backend::TableColumn& column) const override;
  [[nodiscard]] std::string placeholder(std::size_t n) const override;
};

}  // namespace vorel::postgres
