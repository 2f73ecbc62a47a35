# Sources and tests of src/declarations: per-definition declarations (field types, encodings,
# binding criteria, declared operations, unions and inheritance).
list(APPEND VOREL_METADATA_SOURCES
  src/declarations/access_explanations.cpp
  src/declarations/allowed_values.cpp
  src/declarations/binding_attributes.cpp
  src/declarations/binding_criteria.cpp
  src/declarations/context_parameters.cpp
  src/declarations/criterion_conditions.cpp
  src/declarations/criterion_values.cpp
  src/declarations/declared_operations.cpp
  src/declarations/definition_values.cpp
  src/declarations/entity_annotations.cpp
  src/declarations/entity_type_builder.cpp
  src/declarations/field_edm_type.cpp
  src/declarations/field_encoding.cpp
  src/declarations/field_validators.cpp
  src/declarations/file_source.cpp
  src/declarations/model_operation.cpp
  src/declarations/navigation_needs.cpp
  src/declarations/operation_bindings.cpp
  src/declarations/property_builder.cpp
  src/declarations/source_bindings.cpp
  src/declarations/source_facts.cpp
  src/declarations/supplied_shape.cpp
  src/declarations/union_source.cpp
  src/declarations/unique_checks.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/declarations/access_explanations_test.cpp
  tests/declarations/allowed_values_test.cpp
  tests/declarations/binding_attributes_test.cpp
  tests/declarations/binding_criteria_test.cpp
  tests/declarations/context_parameters_test.cpp
  tests/declarations/declared_operations_test.cpp
  tests/declarations/definition_values_test.cpp
  tests/declarations/entity_steps_test.cpp
  tests/declarations/entity_type_builder_test.cpp
  tests/declarations/field_edm_type_test.cpp
  tests/declarations/field_encoding_test.cpp
  tests/declarations/field_validators_test.cpp
  tests/declarations/file_source_test.cpp
  tests/declarations/navigation_needs_test.cpp
  tests/declarations/operation_bindings_test.cpp
  tests/declarations/property_builder_test.cpp
  tests/declarations/supplied_shape_test.cpp
  tests/declarations/union_source_test.cpp)
