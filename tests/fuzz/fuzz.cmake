# libFuzzer targets. They need clang, so the sanitised build (./test's build-sanitize/)
# makes them in a build of its own (build-sanitize/fuzz) and runs each from its seed
# corpus for a bounded time.
option(TARVO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TARVO_FUZZ)
  foreach(name record_fuzzer headless_fuzzer)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE TARVO_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE tarvo_game tarvo_headless)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
elseif(TARVO_TESTS AND TARVO_SANITIZE)
  find_program(TARVO_CLANGXX NAMES clang++ clang++-14)
  if(TARVO_CLANGXX)
    include(ExternalProject)
    ExternalProject_Add(fuzzers
      SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
      BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzz
      CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TARVO_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                 -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DTARVO_SANITIZE=ON -DTARVO_FUZZ=ON
                 -DTARVO_TESTS=OFF -DTARVO_WINDOW=OFF -DTARVO_WERROR=OFF
                 -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
    foreach(name record headless)
      add_test(NAME ${name}_fuzz
               COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.sh
                       ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name}_fuzzer
                       ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
      set_tests_properties(${name}_fuzz PROPERTIES LABELS fuzz
                           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endforeach()
  endif()
endif()
