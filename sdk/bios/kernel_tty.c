// TTY output. There is no TTY device: B(3Dh) is the one sink, and puts/printf/A(3Ch) send
// each character through the B0 vector so a watcher of B(3Dh) sees everything printed.
#include <stdarg.h>
#include "kernel.h"
#include "psx_bios.h"

int k_putchar(int c) {
    return c & 0xFF;
}

int k_putchar_a(int c) {
    return bios_putchar(c);
}

// Writes the string and a newline.
int k_puts(const char *s) {
    if (!s) s = "<NULL>";
    while (*s) bios_putchar(*s++);
    bios_putchar('\n');
    return 1;
}

static int k_print_number(uint32_t v, uint32_t base, int upper, int width, char pad) {
    char digits[12];
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        digits[n++] = set[v % base];
        v /= base;
    } while (v);
    int out = 0;
    for (; width > n; width--, out++) bios_putchar(pad);
    while (n) {
        bios_putchar(digits[--n]);
        out++;
    }
    return out;
}

// %d %i %u %x %X %p %c %s %%, with a width and 0 padding; 'l' and 'h' are accepted.
int k_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int out = 0;
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            bios_putchar(*fmt);
            out++;
            continue;
        }
        fmt++;
        char pad = ' ';
        int width = 0, left = 0;
        if (*fmt == '-') {
            left = 1;
            fmt++;
        }
        if (*fmt == '0') {
            pad = '0';
            fmt++;
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        while (*fmt == 'l' || *fmt == 'h') fmt++;
        switch (*fmt) {
        case 'd':
        case 'i': {
            int32_t v = va_arg(ap, int32_t);
            uint32_t mag = (uint32_t)v;
            if (v < 0) {
                bios_putchar('-');
                out++;
                mag = 0u - mag;
                if (width) width--;
            }
            out += k_print_number(mag, 10, 0, width, pad);
            break;
        }
        case 'u': out += k_print_number(va_arg(ap, uint32_t), 10, 0, width, pad); break;
        case 'x': out += k_print_number(va_arg(ap, uint32_t), 16, 0, width, pad); break;
        case 'X': out += k_print_number(va_arg(ap, uint32_t), 16, 1, width, pad); break;
        case 'p': out += k_print_number(va_arg(ap, uint32_t), 16, 0, 8, '0'); break;
        case 'c':
            bios_putchar(va_arg(ap, int));
            out++;
            break;
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s) s = "<NULL>";
            int len = (int)k_strlen(s);
            if (!left)
                for (; width > len; width--, out++) bios_putchar(' ');
            while (*s) {
                bios_putchar(*s++);
                out++;
            }
            for (; width > len; width--, out++) bios_putchar(' ');
            break;
        }
        case '%':
            bios_putchar('%');
            out++;
            break;
        case 0:
            fmt--;
            break;
        default:
            bios_putchar('%');
            bios_putchar(*fmt);
            out += 2;
            break;
        }
    }
    va_end(ap);
    return out;
}

// No cache is modelled for translated code; the call exists for programs that make it.
void k_flush_cache(void) {
}
