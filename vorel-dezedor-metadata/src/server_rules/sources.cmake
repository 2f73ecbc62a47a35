# Sources and tests of src/server_rules: the server-rule model, the lowering of Kelvo conditions
# and the portable pattern subset.
list(APPEND VOREL_METADATA_SOURCES
  src/server_rules/client_behaviour.cpp
  src/server_rules/client_validators.cpp
  src/server_rules/kelvo/condition_names.cpp
  src/server_rules/kelvo/kelvo_condition.cpp
  src/server_rules/kelvo/query_operands.cpp
  src/server_rules/regex_subset.cpp
  src/server_rules/rule_model_build.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/server_rules/build_rule_model_test.cpp
  tests/server_rules/client_behaviour_test.cpp
  tests/server_rules/kelvo_condition_test.cpp
  tests/server_rules/portable_pattern_test.cpp)
