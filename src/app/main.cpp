#include "app/run_application.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // One malloc arena for every thread. The workers that decode, seal and write the day's cache would
    // otherwise each keep an arena of their own holding megabytes already freed, for as long as the
    // process runs (bench/run-start-idle: about 3 MiB of an idle client's PSS). They run one job at a
    // time, seconds apart, so they never contend for the lock.
    mallopt(M_ARENA_MAX, 1);
    return quenvarel::runQuenvarel(argc, argv);
}
