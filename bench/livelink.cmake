# lvsim's held scenes: memory held per byte of the stream they came from.
lv_add_bench(livelink_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/livelink_bench.cpp
             LIBS addin_core livelink platform)
target_link_libraries(livelink_bench PRIVATE test_support)
