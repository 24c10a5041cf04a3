# Run by ctest (a TEST_INCLUDE_FILES script that karaphon_add_qt_cases writes): lists
# the test functions of one Qt Test program (-functions) and registers each with ctest
# as PROGRAM.function, so that a hang or a failure names its case and a function added
# later is run without any list being edited.
# Set by the caller: program, name, prefix, environment, properties, workdir.
if(NOT EXISTS "${program}")
    add_test("${name}_NOT_BUILT" "${program}")
    return()
endif()
# Only listing: no display is needed, and the leak checker of a sanitizer build has
# nothing to say about it. The variables are put back, as ctest's own environment
# is every test's.
set(saved_platform "$ENV{QT_QPA_PLATFORM}")
set(saved_asan "$ENV{ASAN_OPTIONS}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND "${program}" -functions WORKING_DIRECTORY "${workdir}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
set(ENV{QT_QPA_PLATFORM} "${saved_platform}")
set(ENV{ASAN_OPTIONS} "${saved_asan}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT status EQUAL 0 OR NOT functions)
    # A test that fails and says why, in place of silently running nothing.
    add_test("${name}_NOT_LISTED" "${program}" -functions)
    return()
endif()
# An ENVIRONMENT of several variables comes escaped from the argument parser: one
# entry each again.
string(REPLACE "\\;" ";" environment "${environment}")
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    add_test("${name}.${function}" ${prefix} "${program}" "${function}")
    # The cases of one program run one after another, as they did in one process
    # (they may share settings and files); other programs run beside them.
    set_tests_properties("${name}.${function}" PROPERTIES WORKING_DIRECTORY "${workdir}"
        ENVIRONMENT "${environment}" RESOURCE_LOCK "${name}" ${properties})
endforeach()
