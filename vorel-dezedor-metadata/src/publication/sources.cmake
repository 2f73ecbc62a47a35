# Sources and tests of src/publication: what the model publishes of definitions, their access
# and their capabilities.
list(APPEND VOREL_METADATA_SOURCES
  src/publication/access_policy_build.cpp
  src/publication/bound_operations.cpp
  src/publication/capability_switch.cpp
  src/publication/catalog_navigations.cpp
  src/publication/catalog_types.cpp
  src/publication/client_attribute_comparison.cpp
  src/publication/client_definition.cpp
  src/publication/client_descriptions.cpp
  src/publication/field_access.cpp
  src/publication/own_vocabulary.cpp
  src/publication/publish_rule.cpp
  src/publication/read_catalog.cpp
  src/publication/requires_lowering.cpp
  src/publication/service_extensions.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/publication/access_policy_build_test.cpp
  tests/publication/capability_switch_test.cpp
  tests/publication/client_attribute_comparison_test.cpp
  tests/publication/client_definition_test.cpp
  tests/publication/client_descriptions_test.cpp
  tests/publication/own_vocabulary_test.cpp
  tests/publication/publish_rule_test.cpp
  tests/publication/read_catalog_test.cpp
  tests/publication/requires_lowering_test.cpp
  tests/publication/service_extensions_test.cpp)
