# Writes the look library into a C++ source: each look file (looks/NAME.json: "name", "title",
# "description", "settings") becomes a record whose settings are the preset's JSON text as it
# stands. A file whose name and "name" differ, or a look without a one-line title, description or
# a settings object, stops the build.
# With PRESET_DIR, each look's settings are also written there as NAME.json, a file --preset reads.
# Usage: cmake -DLOOKS_DIR=dir -DOUTPUT=file.cpp [-DPRESET_DIR=dir] -P embed_looks.cmake
file(GLOB look_files ${LOOKS_DIR}/*.json)
list(SORT look_files)
if(NOT look_files)
  message(FATAL_ERROR "no look files in ${LOOKS_DIR}")
endif()

set(records "")
foreach(path IN LISTS look_files)
  get_filename_component(stem ${path} NAME_WE)
  file(READ ${path} text)
  foreach(key name title description)
    string(JSON ${key} ERROR_VARIABLE error GET "${text}" ${key})
    if(error OR "${${key}}" STREQUAL "" OR "${${key}}" MATCHES "[\n\"\\\\<>&]")
      message(FATAL_ERROR "${path}: \"${key}\" must be one line of text (without quotes, backslashes, <, > or &)")
    endif()
  endforeach()
  if(NOT name STREQUAL stem)
    message(FATAL_ERROR "${path}: \"name\" is \"${name}\", not the file's name \"${stem}\"")
  endif()
  if(NOT name MATCHES "^[a-z][a-z0-9-]*$")
    message(FATAL_ERROR "${path}: a name is lower-case letters, digits and dashes")
  endif()
  string(JSON kind ERROR_VARIABLE error TYPE "${text}" settings)
  if(error OR NOT kind STREQUAL "OBJECT")
    message(FATAL_ERROR "${path}: \"settings\" must be an object of \"Label\": value")
  endif()
  string(JSON settings GET "${text}" settings)
  if(PRESET_DIR)
    file(WRITE ${PRESET_DIR}/${name}.json "${settings}\n")
  endif()
  string(APPEND records "    {\"${name}\", \"${title}\", \"${description}\", R\"look(${settings})look\"},\n")
endforeach()

file(WRITE ${OUTPUT}.tmp
  "// Made by cmake/embed_looks.cmake from looks/*.json; do not edit.\n"
  "#include \"looks.h\"\n\n"
  "namespace tressa {\n\n"
  "const std::vector<Look>& Looks() {\n"
  "    static const std::vector<Look> looks{\n${records}    };\n"
  "    return looks;\n"
  "}\n\n"
  "}  // namespace tressa\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
