# Sources and tests of src/publication.
list(APPEND VOREL_METADATA_SOURCES)
list(APPEND VOREL_METADATA_TESTS)
