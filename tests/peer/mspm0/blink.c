/* A small MSPM0 program for the ELF reader's tests: vectors and code in flash, initialised
   data whose flash copy is placed by its load address, zeroed data that takes no flash, and
   a word of the NONMAIN configuration. */
#include <stdint.h>

extern uint32_t data_start, data_end, data_load, bss_start, bss_end;

static volatile uint32_t counter;               /* .bss */
static volatile uint8_t pattern[24] = {         /* .data */
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
    0xDD, 0xEE, 0xF0, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87};
static uint32_t scratch[64];                    /* .bss */

__attribute__((section(".nonmain"), used)) static const uint32_t nonmain[4] = {
    0x5AA55AA5, 0xFFFFFFFF, 0x12345678, 0xC3C3C3C3};

void reset(void) {
    uint32_t* src = &data_load;
    for (uint32_t* dst = &data_start; dst < &data_end;) {
        *dst++ = *src++;
    }
    for (uint32_t* dst = &bss_start; dst < &bss_end;) {
        *dst++ = 0;
    }
    for (;;) {
        scratch[counter & 63] += pattern[counter & 15] + pattern[16 + (counter & 7)];
        ++counter;
    }
}

__attribute__((section(".vectors"), used)) static void (*const vectors[])(void) = {
    (void (*)(void))0x20208000, reset};
