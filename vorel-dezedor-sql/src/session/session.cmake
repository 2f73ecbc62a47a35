# Running plan fragments on SQL databases through any backend's connections; kept in its own
# target because it speaks the execution layer's backend interface.
add_library(vorel_sql_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/error_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lowered_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_sql_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction.cpp)
add_library(vorel::sql_session ALIAS vorel_sql_session)
target_include_directories(vorel_sql_session PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../../include PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(vorel_sql_session PUBLIC vorel::sql vorel::backend PRIVATE fmt::fmt)
target_compile_features(vorel_sql_session PUBLIC cxx_std_23)
