# Sources and tests of src/service: the published service record, its documents and the answers
# of a service root.
list(APPEND VOREL_METADATA_SOURCES
  src/service/capability_probes.cpp
  src/service/localised_variants.cpp
  src/service/metadata_service.cpp
  src/service/service_document.cpp
  src/service/service_root.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/service/capability_probes_test.cpp
  tests/service/example_service.cpp
  tests/service/golden_documents_test.cpp
  tests/service/localised_variants_test.cpp
  tests/service/metadata_service_test.cpp
  tests/service/service_document_test.cpp
  tests/service/service_root_test.cpp)
