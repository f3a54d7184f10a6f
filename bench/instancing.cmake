# A part placed 1,000 times as instances: lvsim's take of an update against
# the full stream, the memory it holds, and the preview's one copy of the mesh.
lv_add_bench(instancing_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instancing_bench.cpp
             LIBS livelink preview scenemodel sceneapi)
