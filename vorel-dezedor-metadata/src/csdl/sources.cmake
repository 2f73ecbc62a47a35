# Sources and tests of src/csdl: the CSDL document records and their writers.
list(APPEND VOREL_METADATA_SOURCES
  src/csdl/annotation_value.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/csdl/csdl_records_test.cpp)
