# MIPS I cross-build rules for guest programs (BIOS, sample, test programs). They run the Debian
# mipsel cross toolchain through custom commands, so the host build keeps its own compiler.

find_program(PSX_MIPS_CC mipsel-linux-gnu-gcc)
find_program(PSX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(PSX_MIPS_OBJDUMP mipsel-linux-gnu-objdump)
if(NOT PSX_MIPS_CC OR NOT PSX_MIPS_OBJCOPY OR NOT PSX_MIPS_OBJDUMP)
  message(FATAL_ERROR
    "The MIPS cross toolchain (mipsel-linux-gnu-gcc, -objcopy, -objdump) was not found. "
    "Install it with: bash tools/setup-deps.sh "
    "(Debian packages gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu).")
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PSX_MIPS_SDK_DIR ${CMAKE_CURRENT_LIST_DIR}/.. CACHE INTERNAL "")
get_filename_component(PSX_MIPS_SDK_DIR ${PSX_MIPS_SDK_DIR} ABSOLUTE)

# Pure MIPS I (R3000), no FPU, no PIC, no small-data: what the code generator translates.
set(PSX_MIPS_CFLAGS
  -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding -O2
  -fno-builtin -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-zero-initialized-in-bss -fno-tree-loop-distribute-patterns -mno-check-zero-division
  -Wall -Wextra -std=gnu11)
set(PSX_MIPS_LDFLAGS -static -Wl,--build-id=none -Wl,--no-warn-rwx-segments -nostdlib)

# psx_mips_program(<name>
#     SOURCES <.c/.S files...>          relative to the calling folder, or absolute
#     LINKER_SCRIPT <file.ld>
#     [INCLUDES <dirs...>] [DEFINES <NAME=VALUE...>] [DEPENDS <files...>]
#     [OUTPUT_DIR <dir>]                default: the calling folder's binary dir
#     [OUTPUT_NAME <stem>]              file name stem, default <name>
#     [EXE]                             also write <stem>.exe (PS-X EXE) next to the ELF
#     [RAW <name.bin>]                  also write a raw binary image (objcopy -O binary)
#     [RAW_FLAGS <objcopy flags...>])   extra objcopy flags for the raw image (padding, gap fill)
# Makes <dir>/<stem>.elf and the target <name> that builds it. Target properties:
#   PSX_ELF  the ELF path, PSX_EXE the PS-X EXE path (EXE), PSX_RAW the raw image path (RAW).
function(psx_mips_program name)
  cmake_parse_arguments(P "EXE" "LINKER_SCRIPT;OUTPUT_DIR;OUTPUT_NAME;RAW" "SOURCES;INCLUDES;DEFINES;DEPENDS;RAW_FLAGS" ${ARGN})
  if(NOT P_SOURCES OR NOT P_LINKER_SCRIPT)
    message(FATAL_ERROR "psx_mips_program(${name}): SOURCES and LINKER_SCRIPT are required")
  endif()
  if(NOT P_OUTPUT_NAME)
    set(P_OUTPUT_NAME ${name})
  endif()
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  get_filename_component(ld_script ${P_LINKER_SCRIPT} ABSOLUTE)
  set(obj_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.mips)
  set(inc_flags -I${PSX_MIPS_SDK_DIR}/include)
  foreach(inc IN LISTS P_INCLUDES)
    get_filename_component(inc ${inc} ABSOLUTE)
    list(APPEND inc_flags -I${inc})
  endforeach()
  set(def_flags)
  foreach(def IN LISTS P_DEFINES)
    list(APPEND def_flags -D${def})
  endforeach()
  file(GLOB sdk_headers CONFIGURE_DEPENDS ${PSX_MIPS_SDK_DIR}/include/*.h)

  set(objs)
  foreach(src IN LISTS P_SOURCES)
    get_filename_component(src ${src} ABSOLUTE)
    get_filename_component(src_name ${src} NAME)
    get_filename_component(src_dir ${src} DIRECTORY)
    set(obj ${obj_dir}/${src_name}.o)
    file(GLOB local_headers CONFIGURE_DEPENDS ${src_dir}/*.h)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${obj_dir}
      COMMAND ${PSX_MIPS_CC} ${PSX_MIPS_CFLAGS} ${inc_flags} ${def_flags} -c ${src} -o ${obj}
      DEPENDS ${src} ${sdk_headers} ${local_headers} ${P_DEPENDS}
      COMMENT "MIPS CC ${src_name}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()

  set(elf ${P_OUTPUT_DIR}/${P_OUTPUT_NAME}.elf)
  set(outputs ${elf})
  set(post)
  if(P_RAW)
    set(raw ${P_OUTPUT_DIR}/${P_RAW})
    list(APPEND outputs ${raw})
    list(APPEND post COMMAND ${PSX_MIPS_OBJCOPY} -O binary ${P_RAW_FLAGS} ${elf} ${raw})
  endif()
  if(P_EXE)
    set(exe ${P_OUTPUT_DIR}/${P_OUTPUT_NAME}.exe)
    list(APPEND outputs ${exe})
    list(APPEND post COMMAND ${Python3_EXECUTABLE} ${PSX_MIPS_SDK_DIR}/tools/elf2exe.py ${elf} ${exe})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTPUT_DIR}
    COMMAND ${PSX_MIPS_CC} ${PSX_MIPS_CFLAGS} ${PSX_MIPS_LDFLAGS} -T ${ld_script} ${objs} -o ${elf}
    ${post}
    DEPENDS ${objs} ${ld_script} ${PSX_MIPS_SDK_DIR}/tools/elf2exe.py
    COMMENT "MIPS LD ${P_OUTPUT_NAME}.elf" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES PSX_ELF ${elf})
  if(P_EXE)
    set_target_properties(${name} PROPERTIES PSX_EXE ${exe})
  endif()
  if(P_RAW)
    set_target_properties(${name} PROPERTIES PSX_RAW ${raw})
  endif()
endfunction()
