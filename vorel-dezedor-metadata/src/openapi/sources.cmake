# Sources and tests of src/openapi: the OpenAPI document built from a service's CSDL JSON.
list(APPEND VOREL_METADATA_SOURCES
  src/openapi/component_schemas.cpp
  src/openapi/descriptions.cpp
  src/openapi/edm_type_schema.cpp
  src/openapi/key_paths.cpp
  src/openapi/navigation_members.cpp
  src/openapi/openapi_document.cpp
  src/openapi/openapi_values.cpp
  src/openapi/operation_paths.cpp
  src/openapi/path_walk.cpp
  src/openapi/set_paths.cpp
  src/openapi/structured_type_schema.cpp
  src/openapi/type_selection.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/openapi/edm_type_schema_test.cpp
  tests/openapi/openapi_document_test.cpp
  tests/openapi/paths_test.cpp
  tests/openapi/type_schemas_test.cpp)
list(APPEND VOREL_METADATA_SOURCES
  src/openapi/query/criteria_values.cpp
  src/openapi/query/filter_tree_schema.cpp
  src/openapi/query/query_request_body.cpp
  src/openapi/query/query_text_schemas.cpp
  src/openapi/query/set_readers.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/openapi/query_schemas_test.cpp)
