#pragma once
// SQL generation: one read plan fragment in, one statement template per SQL dialect out.
//
// Names used here for operations that older notes call otherwise:
//   plain_select            - reads_plain_table
//   one_row_join            - inline_single_navigation
//   measure_sql             - render_aggregate_call
//   OrderKey                - SortKeySql
//   wrap_as_derived         - wrap_as_derived_table
//   resolve_field_path      - resolve_column_path
//   render_condition        - the condition form of an expression (render_value is the value form)
//   render_scaled           - render_scaled_decimal
//   Statement::mark         - Statement::push_marker
//   to_exec_error           - ExecError::from_sql_error (the execution error lives below this library)
//   lower_values            - VALUES lists, key batches and empty typed selects
//   DialectCaps::ci_match, int_division, ... - the named settings, one field per meaning
//
// Request data never becomes SQL text: every value from a request, a claim or a header is a
// bound parameter. Only typed NULLs, TRUE/FALSE, window offsets and powers of ten are written
// into the text.
#include <vorel/sql/dialect.hpp>
#include <vorel/sql/error.hpp>
#include <vorel/sql/expr.hpp>
#include <vorel/sql/finalize.hpp>
#include <vorel/sql/lower.hpp>
#include <vorel/sql/select.hpp>
#include <vorel/sql/statement.hpp>
