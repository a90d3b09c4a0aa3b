/* Added to the linker's own script for the Linux program (ld -T with INSERT): the code and
 * read-only data of the linked-in libraries that no start of this program runs, gathered
 * after the rest instead of between the parts every start runs. The kernel maps a
 * program's file in runs of pages around each one it touches, so what lies between the
 * used parts becomes resident with them; gathered at the end, it stays on disk.
 *
 * From libjpeg-turbo: the compressor's SIMD code and tables (jsimd.c refers to them, so
 * they are linked, but the program only decompresses; the Huffman encoder's table alone
 * is 96 KB), colour quantisation, merged upsampling, the float, fast and scaled inverse
 * DCTs and the plain C one, which the SSE2 and AVX2 ones replace on every x86-64 CPU.
 * From the C++ runtime: the demangler, which only the report of an uncaught exception uses.
 * A pattern that matches nothing (another library version) moves nothing. */
SECTIONS {
  .text.intro_cold : {
    *libjpeg.a:jccolor*.o(.text .text.*) *libjpeg.a:jcgray*.o(.text .text.*) *libjpeg.a:jchuff*.o(.text .text.*)
    *libjpeg.a:jcphuff*.o(.text .text.*) *libjpeg.a:jcsample*.o(.text .text.*) *libjpeg.a:jfdct*.o(.text .text.*)
    *libjpeg.a:jquant*.o(.text .text.*) *libjpeg.a:jdmerge*.o(.text .text.*) *libjpeg.a:jidctflt*.o(.text .text.*)
    *libjpeg.a:jidctfst*.o(.text .text.*) *libjpeg.a:jidctred*.o(.text .text.*) *libjpeg.a:jidctint.c.o(.text .text.*)
    *libstdc++.a:cp-demangle.o(.text .text.*)
  }
}
INSERT AFTER .text;

SECTIONS {
  .rodata.intro_cold : {
    *libjpeg.a:jccolor*.o(.rodata .rodata.*) *libjpeg.a:jcgray*.o(.rodata .rodata.*)
    *libjpeg.a:jchuff*.o(.rodata .rodata.*) *libjpeg.a:jcphuff*.o(.rodata .rodata.*)
    *libjpeg.a:jcsample*.o(.rodata .rodata.*) *libjpeg.a:jfdct*.o(.rodata .rodata.*)
    *libjpeg.a:jquant*.o(.rodata .rodata.*) *libjpeg.a:jdmerge*.o(.rodata .rodata.*)
    *libjpeg.a:jidctflt*.o(.rodata .rodata.*) *libjpeg.a:jidctfst*.o(.rodata .rodata.*)
    *libjpeg.a:jidctred*.o(.rodata .rodata.*) *libjpeg.a:jidctint.c.o(.rodata .rodata.*)
    *libstdc++.a:cp-demangle.o(.rodata .rodata.*)
  }
}
INSERT AFTER .rodata;
