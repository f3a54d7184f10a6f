# Each module publishes its own folder and nothing beside it. Headers are
# included by their module path ("scenemodel/OrvGroup.h", "host/api/Body.h"),
# so a target's include folder holds a link named like the module's path
# that leads to the module's folder: a target that does not link a module
# finds none of its headers, and a wrong-way include fails to compile.
#
#   lv_publish_module(target scope folder [AS path] [EXCLUDE entry...] [ONLY entry...])
#
# AS names the include path when it is not the source folder's path
# ("sceneapi" for src/importers/sceneapi). EXCLUDE leaves entries of the
# folder out, so a subfolder that is a module of its own (sceneapi/dev) is
# seen only by the targets that link that module; ONLY publishes just the
# entries named, for a target that shares its folder with another.
function(lv_publish_module target scope folder)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "AS" "EXCLUDE;ONLY")
  set(path ${folder})
  if(arg_AS)
    set(path ${arg_AS})
  endif()
  set(root ${CMAKE_BINARY_DIR}/module_roots/${target})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT arg_EXCLUDE AND NOT arg_ONLY)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${path} SYMBOLIC)
  else()
    # A folder of links, one per published entry; a new file in the folder
    # configures again.
    if(IS_SYMLINK ${root}/${path})
      file(REMOVE ${root}/${path})
    endif()
    file(MAKE_DIRECTORY ${root}/${path})
    file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
         ${CMAKE_SOURCE_DIR}/${folder}/*)
    if(arg_ONLY)
      set(entries ${arg_ONLY})
    endif()
    foreach(entry IN LISTS entries)
      if(NOT entry IN_LIST arg_EXCLUDE)
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${entry} ${root}/${path}/${entry} SYMBOLIC)
      endif()
    endforeach()
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
