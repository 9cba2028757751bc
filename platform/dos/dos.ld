/* A DOS program of ours as one flat image, loaded at offset 100h of the segment that also
   holds the PSP below it and the stack at its top. ld links an ELF file (its binary output
   cannot drop unused sections), objcopy makes it flat, mz_image puts the header in front. */
ENTRY(_start)

STACK_SIZE = 0x2000;
__stack_top = 0xFFF0;

SECTIONS
{
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  /* The most aligned first: small strings then cost no padding in front of aligned tables,
     whichever object they come from. */
  .rodata : { *(SORT_BY_ALIGNMENT(.rodata) SORT_BY_ALIGNMENT(.rodata.*)) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.init_array*) *(.ctors*) }
}

ASSERT(__bss_end <= __stack_top - STACK_SIZE, "the program and its data leave too little room for the stack")
