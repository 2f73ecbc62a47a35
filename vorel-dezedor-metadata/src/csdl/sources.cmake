# Sources and tests of src/csdl: the CSDL document records and their writers, and the own
# vocabulary's attribute schema and terms.
list(APPEND VOREL_METADATA_SOURCES
  src/csdl/annotation_value.cpp
  src/csdl/attribute_schema.cpp
  src/csdl/client_attributes.cpp
  src/csdl/csdl_json_writer.cpp
  src/csdl/csdl_xml_writer.cpp
  src/csdl/dynamic_expression_xml.cpp
  src/csdl/own_vocabulary_terms.cpp
  src/csdl/term_tables.cpp
  src/csdl/xml_characters.cpp)
list(APPEND VOREL_METADATA_TESTS
  tests/csdl/client_attributes_test.cpp
  tests/csdl/csdl_json_writer_test.cpp
  tests/csdl/csdl_records_test.cpp
  tests/csdl/csdl_xml_writer_test.cpp
  tests/csdl/xml_characters_test.cpp
  tests/csdl/own_vocabulary_terms_test.cpp)
