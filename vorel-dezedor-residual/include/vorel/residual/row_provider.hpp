#pragma once
#include <optional>

#include <vorel/ir/plan_node.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

/// The run's catalog view: the fields of an entity set for compilation (the schema-source
/// question) and the rows of a Scan's source, with whether they were copied for this run.
class RowProvider : public ir::SchemaSource {
 public:
  struct ScanRows {
    SharedRows rows;
    bool copied = false;  // copied rows count against the row budget
  };
  [[nodiscard]] virtual Result<ScanRows> scan_rows(const ir::SourceRef& source) = 0;
};

}  // namespace vorel::residual
