# Sources of statement execution and value decoding, kept apart from SQL generation's list.
target_sources(vorel_sql PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_scalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode/text_value.cpp)
set(VOREL_SQL_EXEC_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/../tests/decode_test.cpp)
