# The build's rule for a front end's file made from the PC key table or from its shared cases:
# one rule for the window's table, the page's and the window test's cases.
set(volley_pc_keys_script ${CMAKE_CURRENT_LIST_DIR}/pc_keys.cmake)

# volley_pc_keys_file(TABLE KIND OUT COMMENT): OUT made from TABLE by pc_keys.cmake as KIND
# (cpp, js or cases).
function(volley_pc_keys_file table kind out comment)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DOUT=${out} -DKIND=${kind}
            -P ${volley_pc_keys_script}
    DEPENDS ${table} ${volley_pc_keys_script}
    COMMENT "${comment}")
endfunction()
