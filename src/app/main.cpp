#include "app/run_application.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // One malloc arena for every thread. The workers that decode, seal and write the day's cache would
    // otherwise each keep an arena of their own holding megabytes already freed, for as long as the
    // process runs (bench/run-start-idle: about 3 MiB of an idle client's PSS). They run one job at a
    // time, seconds apart, so they never contend for the lock.
    mallopt(M_ARENA_MAX, 1);
    // Blocks of 128 KiB and more (a day's reply, its decoding buffers) are mapped on their own and go
    // back to the system when freed. By default glibc raises that bound to the largest block freed so
    // far, and from then on such blocks stay in the heap once freed: the heap keeps steps of memory the
    // process no longer uses. Fixed, a fetch of a 1 MB day costs about 0.6 ms more of the main thread's
    // time (bench/store_refresh_bench), and a tray-only client holds about 1 MiB less (bench/run-felt-paths).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    return quenvarel::runQuenvarel(argc, argv);
}
