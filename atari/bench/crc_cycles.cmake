# Runs crc_cycles.prg in sim65 once per update and once without (the tables only), and prints
# the cycles per byte of each update over 684 sectors of 256 bytes: the old C one, the C
# reference and the assembly. Fails when they disagree or the assembly takes more than 40
# cycles a byte: a cycle count is exact, so this holds or fails the same on every run.
# -DSIM65=... -DPROGRAM=<crc_cycles.prg>
set(bytes 175104)  # 684 x 256
set(limit 40)

function(cycles_of mode out_cycles out_crc)
  execute_process(COMMAND ${SIM65} -c ${PROGRAM} ${mode}
                  OUTPUT_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT output MATCHES "crc ([0-9]+)\n([0-9]+) cycles")
    message(FATAL_ERROR "sim65 ${PROGRAM} ${mode} ended with ${status}:\n${output}")
  endif()
  set(${out_crc} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${out_cycles} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Cycles per byte with two decimals.
function(per_byte cycles out)
  math(EXPR hundredths "(${cycles} * 100 + ${bytes} / 2) / ${bytes}")
  math(EXPR whole "${hundredths} / 100")
  math(EXPR rest "${hundredths} % 100")
  if(rest LESS 10)
    set(rest "0${rest}")
  endif()
  set(${out} "${whole}.${rest}" PARENT_SCOPE)
endfunction()

cycles_of(t table_cycles unused)
set(report "CRC-16 update over 684 sectors of 256 bytes in sim65 (tables built in ${table_cycles} cycles):")
foreach(mode IN ITEMS o c a)
  cycles_of(${mode} cycles crc_${mode})
  math(EXPR update_${mode} "${cycles} - ${table_cycles}")
  per_byte(${update_${mode}} per_byte_${mode})
endforeach()
math(EXPR ratio "(${update_o} + ${update_a} / 2) / ${update_a}")
message("${report}\n"
        "  old C, 16-bit table  ${update_o} cycles, ${per_byte_o} cycles per byte\n"
        "  C reference, split   ${update_c} cycles, ${per_byte_c} cycles per byte\n"
        "  assembly, split      ${update_a} cycles, ${per_byte_a} cycles per byte"
        " (${ratio} times fewer than the old)")
if(NOT crc_o EQUAL crc_a OR NOT crc_c EQUAL crc_a)
  message(FATAL_ERROR "the CRCs differ: old ${crc_o}, C reference ${crc_c}, assembly ${crc_a}")
endif()
math(EXPR limit_cycles "${limit} * ${bytes}")
if(asm_update GREATER limit_cycles)
  message(FATAL_ERROR "the assembly update takes more than ${limit} cycles per byte")
endif()
