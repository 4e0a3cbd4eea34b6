# Release builds leave out the code and data nothing refers to: each function
# and object goes in a section of its own, and the link drops the sections no
# kept one reaches. The program's mapped code is most of its idle memory.
add_compile_options($<$<CONFIG:Release>:-ffunction-sections> $<$<CONFIG:Release>:-fdata-sections>)
add_link_options($<$<CONFIG:Release>:LINKER:--gc-sections>)
