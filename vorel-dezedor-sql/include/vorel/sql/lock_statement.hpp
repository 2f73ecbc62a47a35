#pragma once
// The statement a locked read runs first for the row locks it takes.
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/sql/statement.hpp>

namespace vorel::sql {

/// Run before a locked read for the row locks it takes; its rows are dropped.
struct LockStatement {
  Statement statement;
  std::vector<ir::IrType> types;  // of the statement's columns
};

}  // namespace vorel::sql
