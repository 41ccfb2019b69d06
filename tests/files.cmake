# The output files' test drives the file library directly.
target_link_libraries(output_file_test PRIVATE intro_files)
# So does the test of the standard descriptors held.
target_link_libraries(standard_streams_test PRIVATE intro_files)
