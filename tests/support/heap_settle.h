// Brings the heaps to their settled state before a test measures what they hold.
#pragma once

#include <windows.h>

#include <stdlib.h>

/* Wine's heap (since Wine 9) turns on its low-fragmentation front end for a
 * block size only once a number of blocks of that size have been allocated,
 * and then sets whole groups of blocks aside for it: a one-time growth that
 * would otherwise show up spread over the first few hundred rounds of a test,
 * whoever allocates. Holding a few dozen blocks of every small size at once,
 * in the C runtime's heap and in the process heap, lets that happen before
 * anything is measured. A block that is really left behind still counts. */
static inline void kt_settle_heaps(void) {
    enum { kHeld = 40 };
    void *blocks[kHeld], *process_blocks[kHeld];
    for (size_t size = 1; size <= 4096; size += size < 256 ? 4 : 32) {
        for (int i = 0; i < kHeld; ++i) {
            blocks[i] = malloc(size);
            process_blocks[i] = HeapAlloc(GetProcessHeap(), 0, size);
        }
        for (int i = 0; i < kHeld; ++i) {
            free(blocks[i]);
            HeapFree(GetProcessHeap(), 0, process_blocks[i]);
        }
    }
}
