# Fuzz targets. With VOREL_FUZZ on, every parser of outside input gets an executable built from
# a `LLVMFuzzerTestOneInput` source:
#   - with clang (scripts/fuzz, build-fuzz/) it links libFuzzer, and every library is compiled
#     with coverage, AddressSanitizer and UndefinedBehaviorSanitizer so that the fuzzer steers
#     through our code and any fault stops it;
#   - with g++ it links a small driver that replays files, and a test replays the target's seeds.
option(VOREL_FUZZ "Build the fuzz targets" OFF)

set(vorel_fuzz_with_libfuzzer OFF)
if(VOREL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(vorel_fuzz_with_libfuzzer ON)
  # A sanitizer report that lets the process continue would not count as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  # libstdc++ 12 offers <expected> only when __cpp_concepts says 202002; clang 16 implements what
  # it needs but announces an older value.
  add_compile_options(-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined)
endif()

set(vorel_fuzz_replay_main ${CMAKE_CURRENT_LIST_DIR}/../vorel-platform/testing/src/fuzz_replay_main.cpp)

# vorel_fuzz_target(<name> SOURCE <file> SEEDS <dir> LIBRARIES <targets>... [INCLUDES <dirs>...]
#                   [MAX_LEN <bytes>])
# Adds the executable <name>; its seed corpus is the directory SEEDS (a few small files). MAX_LEN
# bounds the inputs libFuzzer makes (4096 unless a limit of the reader needs longer ones).
function(vorel_fuzz_target name)
  if(NOT VOREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE;SEEDS;MAX_LEN" "LIBRARIES;INCLUDES")
  if(NOT arg_MAX_LEN)
    set(arg_MAX_LEN 4096)
  endif()
  add_executable(${name} ${arg_SOURCE})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(arg_INCLUDES)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  endif()
  file(GLOB seed_files ${arg_SEEDS}/*)
  if(NOT seed_files)
    message(FATAL_ERROR "fuzz target ${name} has no seeds in ${arg_SEEDS}")
  endif()
  if(vorel_fuzz_with_libfuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz reads this list to know which targets to run, where their seeds are and how
    # long their inputs may grow.
    set_property(GLOBAL APPEND PROPERTY VOREL_FUZZ_TARGETS "${name}\t${arg_SEEDS}\t${arg_MAX_LEN}")
  else()
    target_sources(${name} PRIVATE ${vorel_fuzz_replay_main})
    add_test(NAME ${name} COMMAND ${name} ${seed_files})
    set_tests_properties(${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# Writes build-dir/fuzz_targets.txt: one line per target, its name, seed directory and input
# length bound separated by tabs.
function(vorel_write_fuzz_target_list)
  if(NOT vorel_fuzz_with_libfuzzer)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY VOREL_FUZZ_TARGETS)
  list(JOIN targets "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${lines}\n")
endfunction()
