#pragma once
// Seed rows of one database turned into typed rows of its tables, one value per column in the
// table layout's order.
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <vorel/backend/table_layout.hpp>

#include "config_files/json_files.hpp"
#include "tables/table_description.hpp"

namespace vorel::server::tables {

/// Which service seeds each table of a database; a table takes seed rows from one set only.
using SeededTables = std::map<backend::TableKey, std::string>;

/// What a refused seed is about, which says where the reader is pointed.
enum class SeedErrorKind : std::uint8_t {
  setting,  // the service's seed setting; the message names it ("services.a.seed: ...")
  content,  // the seed file's content; the message names set, row and property, the caller names the file
};

struct SeedError {
  SeedErrorKind kind;
  std::string message;  // content: "Books[1]: `Alpha` is not a property of `Books`"

  /// Returns the refusal as one line: a content refusal begins with "seed: ".
  [[nodiscard]] std::string text() const { return kind == SeedErrorKind::content ? "seed: " + message : message; }
};

/// Converts one service's seed rows for a database into `seed`, recording every seeded table in
/// `seeded`. Refuses a set the service lacks or stores elsewhere, a table another set already
/// seeds, a member that names no property, and a value its property's type refuses, naming the
/// set, the row (from 0) and the property.
[[nodiscard]] std::expected<void, SeedError> convert_service_seed(
    std::string_view service, const std::vector<catalog::EntitySet>& sets,
    std::span<const TableDescription* const> tables, std::span<const backend::TableLayout> layouts, bool has_schemas,
    const SeedFile& input, backend::TableSeed& seed, SeededTables& seeded);

}  // namespace vorel::server::tables
