# Sources and tests of src/build: the model build.
list(APPEND VOREL_METADATA_SOURCES
  src/build/identifier.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/build/identifier_test.cpp)
