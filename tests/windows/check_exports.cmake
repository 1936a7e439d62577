# The export tables of ferrandel.dll and zev2.dll, as objdump -p lists them.
#
#   cmake -DOBJDUMP=... -DCXXFILT=... -DDRIVER=ferrandel.dll -DZEV2=zev2.dll
#         [-DMODULE=ferrandel-pkcs11.dll -DMODULE_FUNCTIONS=function_list.cpp] -P check_exports.cmake
#
# ferrandel.dll: GetFunctionList under its plain name and the 25 operations
# under their C++ names, nothing else; it imports zev2.dll and only system
# DLLs. zev2.dll: the five classes and the wipe their containers share.
# ferrandel-pkcs11.dll: every C_ function the function list defines, under
# its plain name, and nothing else; it loads the driver at run time, so it
# does not import it.
cmake_minimum_required(VERSION 3.20)

set(driver_exports
  GetFunctionList
  _Z7ConnectPKcPPPv
  _Z10DisconnectPPv
  _Z9VerifyPINPPviPKc
  _Z9ChangePINPPviPKc
  _Z7InitPINPPvPKc
  _Z12UpdateObjectPPvPKciRK12ZEVByteArray
  _Z10ReadObjectPPvPKciR12ZEVByteArray
  _Z9AddObjectPPvRK12ZEVByteArrayiPc
  _Z12DeleteObjectPPvPKc
  _Z16GetObjectMappingPPvR12ZEVByteArray
  _Z16SetObjectMappingPPvRK12ZEVByteArray
  _Z12GetPublicKeyPPvPKcR12ZEVByteArray
  _Z15ApplyPrivateKeyPPvPKciRK12ZEVByteArrayRS3_
  _Z15GenerateKeyPairPPviRK12ZEVByteArrayPc
  _Z10PutKeyPairPPvRK12ZEVByteArrayS3_S3_Pc
  _Z11GetSlotListR15ZEVStringVector
  _Z14IsCardInsertedPKc
  _Z12GetTokenInfoPKcPcS1_S1_S1_
  _Z6GetATRPKcR12ZEVByteArray
  _Z4Openv
  _Z5Closev
  _Z13GetMemorySizePiS_S_S_S_
  _Z10FreeMemoryP12ZEVByteArray
  _Z16waitForCardEventPKcPi
  _Z22cancelWaitForCardEventv)
set(zev2_classes ZEVByteArray ZEVStringVector ZEVProperties ZEVLogger ZEVLoggerAdv)

# The names of the export table, and the DLLs imported.
function(read_table dll names_out imports_out)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE table RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${dll} failed")
  endif()
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" names_part "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names_part}")
  list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${table}")
  list(TRANSFORM imports REPLACE "^DLL Name: " "")
  set(${names_out} ${entries} PARENT_SCOPE)
  set(${imports_out} ${imports} PARENT_SCOPE)
endfunction()

set(failures "")

# The export table `names` of `dll` holds each of `expected` and nothing
# else; what else it holds is `other`.
function(expect_exports dll names expected other)
  foreach(name IN LISTS names)
    if(NOT name IN_LIST expected)
      string(APPEND failures "${dll} exports ${other}: ${name}\n")
    endif()
  endforeach()
  foreach(name IN LISTS expected)
    if(NOT name IN_LIST names)
      string(APPEND failures "${dll} does not export ${name}\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

read_table(${DRIVER} names imports)
expect_exports(ferrandel.dll "${names}" "${driver_exports}" "what is not an operation")
# A DLL that imports zev2.dll and, of the C++ runtime, nothing.
function(check_imports dll imports)
  string(TOLOWER "${imports}" imports)
  if(NOT "zev2.dll" IN_LIST imports)
    string(APPEND failures "${dll} does not import zev2.dll: ${imports}\n")
  endif()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    if(runtime IN_LIST imports)
      string(APPEND failures "${dll} needs ${runtime} at run time\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
check_imports(ferrandel.dll "${imports}")

read_table(${ZEV2} names imports)
execute_process(COMMAND ${CXXFILT} ${names} OUTPUT_VARIABLE demangled RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CXXFILT} failed")
endif()
string(REPLACE "\n" ";" demangled "${demangled}")
list(FILTER demangled EXCLUDE REGEX "^$")
list(JOIN zev2_classes "|" class_pattern)
set(seen_classes "")
foreach(name IN LISTS demangled)
  if(name MATCHES "^(vtable for |typeinfo for |typeinfo name for )?(${class_pattern})(::|$)")
    list(APPEND seen_classes ${CMAKE_MATCH_2})
  elseif(NOT name MATCHES "^zev::wipe\\(")
    string(APPEND failures "zev2.dll exports what belongs to none of its classes: ${name}\n")
  endif()
endforeach()
foreach(class IN LISTS zev2_classes)
  if(NOT class IN_LIST seen_classes)
    string(APPEND failures "zev2.dll does not export the class ${class}\n")
  endif()
endforeach()

if(MODULE)
  file(STRINGS ${MODULE_FUNCTIONS} definitions REGEX "^EXPORTED CK_RV C_[A-Za-z]+\\(")
  list(TRANSFORM definitions REPLACE "^EXPORTED CK_RV (C_[A-Za-z]+)\\(.*$" "\\1")
  list(REMOVE_DUPLICATES definitions)
  if(NOT C_GetFunctionList IN_LIST definitions)
    message(FATAL_ERROR "${MODULE_FUNCTIONS} defines no C_GetFunctionList")
  endif()
  read_table(${MODULE} names imports)
  expect_exports(ferrandel-pkcs11.dll "${names}" "${definitions}" "what is no C_ function")
  string(TOLOWER "${imports}" lower_imports)
  if("ferrandel.dll" IN_LIST lower_imports)
    string(APPEND failures "ferrandel-pkcs11.dll imports the driver instead of loading it\n")
  endif()
  check_imports(ferrandel-pkcs11.dll "${imports}")
  list(LENGTH definitions module_count)
  message(STATUS "ferrandel-pkcs11.dll exports its ${module_count} C_ functions")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH driver_exports count)
message(STATUS "ferrandel.dll exports its ${count} names; zev2.dll its five classes")
