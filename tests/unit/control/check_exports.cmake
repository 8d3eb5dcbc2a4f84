# Checks the dynamic symbol table of libChipKernel.so: the start-up names are exported, and no C++
cmake_policy(SET CMP0057 NEW)
# name is exported but those of the kernel's exported classes (TLVFORMAT, LogData, TornTransaction).
# Usage: cmake -DNM=<nm> -DLIB=<libChipKernel.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
                OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(names)
foreach(line ${lines})
  string(REGEX MATCH "[^ ]+$" name "${line}")
  if(name)
    list(APPEND names ${name})
  endif()
endforeach()

set(required emvData logData tornTransaction scsCard
    emv_kernel_initialize emv_init_thread emv_send_signal_initialize emv_process_next processNext
    contactless_card_taped
    g_semProcess g_semContactCard g_semContactlessCard
    g_mutex_contact_card_callback g_mutex_contactless_card_callback)
set(failures)
foreach(name ${required})
  if(NOT name IN_LIST names)
    list(APPEND failures "missing: ${name}")
  endif()
endforeach()
if(NOT names MATCHES "_ZN15TornTransaction")
  list(APPEND failures "missing: the TornTransaction class")
endif()

foreach(name ${names})
  if(name MATCHES "^_Z" AND NOT name MATCHES "(9TLVFORMAT|7LogData|15TornTransaction)")
    list(APPEND failures "exported C++ name outside the exported classes: ${name}")
  endif()
  if(name MATCHES "^(processControl|initKernelObjects|thread_process|thread_do_contact)")
    list(APPEND failures "internal name exported: ${name}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " report "${failures}")
  message(FATAL_ERROR "libChipKernel exports:\n  ${report}")
endif()
message(STATUS "libChipKernel exports: ok")
