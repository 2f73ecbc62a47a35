# Sources and tests of src/build: the model build.
list(APPEND VOREL_METADATA_SOURCES
  src/build/build_context.cpp
  src/build/identifier.cpp
  src/build/model_diagnostic.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/build/build_context_test.cpp
  tests/build/identifier_test.cpp
  tests/build/model_diagnostic_test.cpp)
