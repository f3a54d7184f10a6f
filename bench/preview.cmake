# Drawing a 1M-triangle scene at 1024x768 with 4x supersampling against
# reading that scene's text, and the memory the two take.
lv_add_bench(preview_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/preview_bench.cpp
             LIBS preview sceneapi)
