# Sources of statement execution and value decoding, kept apart from SQL generation's list.
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_scalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec/write_caps.cpp)
set(VOREL_SQL_EXEC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/../tests/decode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/table_test.cpp)
