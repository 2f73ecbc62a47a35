# Sources and tests of src/csdl: the CSDL document records and their writers.
list(APPEND VOREL_METADATA_SOURCES
  src/csdl/annotation_value.cpp
  src/csdl/csdl_json_writer.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/csdl/csdl_json_writer_test.cpp
  tests/csdl/csdl_records_test.cpp)
