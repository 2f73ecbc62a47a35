# Sources and tests of src/build: the model build.
list(APPEND VOREL_METADATA_SOURCES
  src/build/build_context.cpp
  src/build/capability_annotations.cpp
  src/build/definition_intake.cpp
  src/build/definition_stages.cpp
  src/build/entity_types_stage.cpp
  src/build/etag_setting.cpp
  src/build/field_lookups.cpp
  src/build/field_type_table.cpp
  src/build/identifier.cpp
  src/build/link_pruning_and_type_names.cpp
  src/build/link_tables.cpp
  src/build/lower_first.cpp
  src/build/model_diagnostic.cpp
  src/build/model_pipeline.cpp
  src/build/navigation_stages.cpp
  src/build/property_annotations.cpp
  src/build/rule_notes.cpp
  src/build/rule_stage.cpp
  src/build/set_revisions.cpp
  src/build/stream_and_vocabulary_stages.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/build/build_context_test.cpp
  tests/build/build_service_test.cpp
  tests/build/definition_intake_test.cpp
  tests/build/etag_setting_test.cpp
  tests/build/field_type_table_test.cpp
  tests/build/identifier_test.cpp
  tests/build/link_tables_test.cpp
  tests/build/model_diagnostic_test.cpp
  tests/build/model_fixtures.cpp
  tests/build/model_json.cpp
  tests/build/model_pipeline_test.cpp
  tests/build/navigation_stages_test.cpp
  tests/build/rule_notes_test.cpp
  tests/build/set_revisions_test.cpp)
