# Sources and tests of src/server_rules.
list(APPEND VOREL_METADATA_SOURCES)
list(APPEND VOREL_METADATA_TESTS)
