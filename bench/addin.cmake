# The Export command: a design of 1M triangles, 40,000 small parts in the
# stand-in host, the growth of the cost per component, loading a design file.
lv_add_bench(addin_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/addin_bench.cpp LIBS addin_core design_readers host_sim nlohmann_json::nlohmann_json)
target_link_libraries(addin_bench PRIVATE test_support)
