# The output files' test drives the file library directly.
target_link_libraries(output_file_test PRIVATE intro_files)
