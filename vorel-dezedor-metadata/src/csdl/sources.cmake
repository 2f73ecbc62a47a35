# Sources and tests of src/csdl.
list(APPEND VOREL_METADATA_SOURCES)
list(APPEND VOREL_METADATA_TESTS)
