# The icon test draws the icon itself and runs the program that writes it.
target_link_libraries(icon_test PRIVATE intro_desktop PNG::PNG)
add_dependencies(icon_test icon_png)
