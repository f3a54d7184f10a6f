# Reading, meshing and exporting generated STEP assemblies of N x N placements.
lv_add_bench(cad_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cad_bench.cpp
             LIBS addin_buttons design_readers host_sim platform test_support_platform occt TKPrim TKBO)
add_dependencies(cad_bench LumiVex9Addin)
