# Sources and tests of src/declarations: per-definition declarations (field types, encodings,
# binding criteria, declared operations, unions and inheritance).
list(APPEND VOREL_METADATA_SOURCES
  src/declarations/definition_values.cpp
  src/declarations/field_edm_type.cpp
  src/declarations/field_encoding.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/declarations/definition_values_test.cpp
  tests/declarations/field_edm_type_test.cpp
  tests/declarations/field_encoding_test.cpp)
