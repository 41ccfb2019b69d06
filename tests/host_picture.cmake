# The changed-picture check of the window and the page needs no host of its
# own: its test links it on the headless backend's display state.
target_link_libraries(host_picture_test PRIVATE intro_platform_host)
