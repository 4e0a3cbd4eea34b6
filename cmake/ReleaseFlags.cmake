# Release builds are made for a small footprint: the program stays running
# beside the runtimes it serves, and most of its idle memory is the code it
# maps. So Release optimises for size, optimises across our libraries at
# link time, and puts each function and object in a section of its own so
# that the link drops the sections no kept one reaches.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
add_compile_options($<$<CONFIG:Release>:-ffunction-sections> $<$<CONFIG:Release>:-fdata-sections>)
add_link_options($<$<CONFIG:Release>:LINKER:--gc-sections>)
