# Sources and tests of src/declarations: per-definition declarations (field types, encodings,
# binding criteria, declared operations, unions and inheritance).
list(APPEND VOREL_METADATA_SOURCES
  src/declarations/field_edm_type.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/declarations/field_edm_type_test.cpp)
