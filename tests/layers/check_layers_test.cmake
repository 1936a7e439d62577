cmake_minimum_required(VERSION 3.20)
# Run as a test: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P check_layers_test.cmake
# The layer check itself, on small trees of one file each: whether it lets
# the file's one include pass.
#   outcome|file|include ("<...>" a system header, empty for none)
set(cases
  "pass|pkcs11/entry/a.cpp|pkcs11/card/card.h"
  "pass|pkcs11/object_store/a.cpp|pkcs11/mechanisms/rsa_key.h"
  "pass|pkcs11/card/a.cpp|ferrandel.h"
  "pass|pkcs11/card/a.cpp|pkcs11/base/bytes.h"
  "pass|pkcs11/sessions/a.cpp|host/object_record.h"
  "pass|pin/a.cpp|platform/constant_time.h"
  "fail|pkcs11/card/a.cpp|pkcs11/entry/guard.h"
  "fail|pkcs11/mechanisms/a.h|pkcs11/object_store/objects.h"
  "fail|pkcs11/sessions/a.cpp|pkcs11/object_store/objects.h"
  "fail|pkcs11/mechanisms/a.cpp|ferrandel.h"
  "fail|pkcs11/base/bytes.h|pkcs11/mechanisms/hashes.h"
  "fail|pkcs11/a.h|"
  "fail|pkcs11/stray/a.h|"
  "fail|host/a.cpp|pkcs11/card/card.h"
  "fail|pin/a.cpp|rsa/key_objects.h"
  "fail|tools/a.cpp|<unistd.h>"
  "fail|pkcs11/card/a.cpp|<sys/statvfs.h>"
  "pass|pkcs11/entry/a.cpp|<mutex>"
)
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 outcome)
  list(GET fields 1 file)
  list(LENGTH fields count)
  set(include "")
  if(count GREATER 2)
    list(GET fields 2 include)
  endif()
  math(EXPR index "${index} + 1")
  set(tree ${WORK_DIR}/layer-case-${index})
  file(REMOVE_RECURSE ${tree})
  if(include MATCHES "^<")
    set(line "#include ${include}\n")
  elseif(include)
    set(line "#include \"${include}\"\n")
  else()
    set(line "\n")
  endif()
  file(WRITE ${tree}/${file} "${line}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/cmake/check_layers.cmake
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    set(seen pass)
  else()
    set(seen fail)
  endif()
  if(NOT seen STREQUAL outcome)
    string(APPEND failures "  ${file} including '${include}': ${seen}, not ${outcome}\n")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
if(failures)
  message(FATAL_ERROR "The layer check judged wrongly:\n${failures}")
endif()
