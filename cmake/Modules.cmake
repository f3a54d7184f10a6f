# Each module publishes its own folder and nothing beside it. Headers are
# included by their module path ("scenemodel/OrvGroup.h", "host/api/Body.h"),
# so a target's include folder holds a link named like the module's path
# that leads to the module's folder: a target that does not link a module
# finds none of its headers, and a wrong-way include fails to compile.
function(lv_publish_module target scope folder)
  set(root ${CMAKE_BINARY_DIR}/module_roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
