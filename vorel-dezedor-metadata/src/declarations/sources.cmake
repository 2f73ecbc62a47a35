# Sources and tests of src/declarations.
list(APPEND VOREL_METADATA_SOURCES)
list(APPEND VOREL_METADATA_TESTS)
