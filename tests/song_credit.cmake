# The song credit's test runs the generator, and CMake for the build's check
# of a user's words and for a build of its own.
add_dependencies(song_credit_test songcredit)
target_compile_definitions(song_credit_test PRIVATE SONGCREDIT_PROGRAM="$<TARGET_FILE:songcredit>"
                                                    CMAKE_PROGRAM="${CMAKE_COMMAND}")
