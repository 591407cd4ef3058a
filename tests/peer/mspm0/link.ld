/* A Cortex-M0+ part of the MSPM0G family: 128 KiB flash at 0, SRAM at 0x20200000, the
   NONMAIN configuration at 0x41C00000. .data runs from SRAM and is stored in flash. */
MEMORY
{
    FLASH   (rx)  : ORIGIN = 0x00000000, LENGTH = 128K
    SRAM    (rwx) : ORIGIN = 0x20200000, LENGTH = 32K
    NONMAIN (r)   : ORIGIN = 0x41C00000, LENGTH = 512
}

ENTRY(reset)

SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH
    .data : { data_start = .; *(.data*) data_end = .; } > SRAM AT > FLASH
    data_load = LOADADDR(.data);
    .bss (NOLOAD) : { bss_start = .; *(.bss*) *(COMMON) bss_end = .; } > SRAM
    .nonmain : { KEEP(*(.nonmain)) } > NONMAIN
    /DISCARD/ : { *(.ARM.*) *(.comment) }
}
