# Sources of statement execution and value decoding, kept apart from SQL generation's list.
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_scalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/exec_caps.cpp)
set(VOREL_SQL_EXEC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/../tests/decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/write_test.cpp)
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/exec/insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/run_insert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/run_update.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/integrity.cpp)
target_link_libraries(vorel_sql PRIVATE vorel::platform_log)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/integrity_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/read_workers.cpp)
target_link_libraries(vorel_sql PRIVATE vorel::platform_runtime)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/read_workers_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/backend_core.cpp)
target_link_libraries(vorel_sql PUBLIC vorel::planner)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/backend_core_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/lower_write.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/lower_write_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/decode/pg_text.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/pg_text_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/url_host.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/url_host_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/row_lock.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/row_lock_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/check_failures.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/check_failures_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/walk_statements.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/walk_statements_test.cpp)
target_sources(vorel_sql PRIVATE ${CMAKE_CURRENT_LIST_DIR}/exec/plan_queries.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/plan_queries_test.cpp)

# The write paths against a real SQLite database.
add_executable(vorel_sql_exec_sqlite_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/write_sqlite_test.cpp)
target_include_directories(vorel_sql_exec_sqlite_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vorel_sql_exec_sqlite_tests PRIVATE vorel::sql SQLite::SQLite3 GTest::gtest_main fmt::fmt)
gtest_discover_tests(vorel_sql_exec_sqlite_tests)

# Running lowered reads and decoding their nested parts.
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/run/query_many.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/nested_leaf.cpp)
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode/boost_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/nested_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/row_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run/query_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run/hierarchy_guards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run/rename_column.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run/run_read.cpp)
target_compile_definitions(vorel_sql PRIVATE BOOST_JSON_NO_LIB)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/nested_test.cpp)
list(APPEND VOREL_SQL_EXEC_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/run_read_test.cpp)
target_sources(vorel_sql_exec_sqlite_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/read_sqlite_test.cpp)
