/* Times the same short integer loop on each core the process may run on,
 * and prints how far the slowest core lags the fastest.
 *
 *   cpu_speed [-v]
 *
 * On a virtual machine a core can run at a fraction of the others' speed
 * for minutes, because of load on its host that the guest cannot see (and
 * its scheduler then cannot avoid).  A build whose pace is set by one
 * thread (the writer; the floor program's only thread) then takes as long
 * as the core it happens to land on makes it, so timings taken while the
 * cores are uneven compare chance placements, not programs.  The loop
 * touches no memory, so only the core's own speed shows.
 *
 * Output: one line, "cpu speed: fastest F ms (cpu A), slowest S ms (cpu B),
 * spread X", and with -v a line per core first.  Exit status 0; 1 when the
 * affinity cannot be read or set. */
#define _GNU_SOURCE
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* About 40 ms on a 4 GHz core: long enough to span several of the host's
 * scheduling slices, short enough to probe every core in a second. */
static double loop_ms(void) {
  volatile unsigned long sink = 0;
  unsigned long x = 0;
  const double start = seconds();
  for (unsigned long i = 0; i < 40000000UL; ++i) x += i ^ (x >> 3);
  sink = x;
  (void)sink;
  return (seconds() - start) * 1e3;
}

int main(int argc, char **argv) {
  const int verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    perror("cpu_speed: sched_getaffinity");
    return 1;
  }
  double fastest = 0, slowest = 0;
  int fastest_cpu = -1, slowest_cpu = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      perror("cpu_speed: sched_setaffinity");
      return 1;
    }
    /* The better of two: a single preemption by the guest itself is not
     * what this looks for. */
    double ms = loop_ms();
    const double again = loop_ms();
    if (again < ms) ms = again;
    if (verbose) printf("cpu %d: %.1f ms\n", cpu, ms);
    if (fastest_cpu < 0 || ms < fastest) fastest = ms, fastest_cpu = cpu;
    if (slowest_cpu < 0 || ms > slowest) slowest = ms, slowest_cpu = cpu;
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  printf("cpu speed: fastest %.1f ms (cpu %d), slowest %.1f ms (cpu %d), spread %.2f\n", fastest,
         fastest_cpu, slowest, slowest_cpu, slowest / fastest);
  return 0;
}
