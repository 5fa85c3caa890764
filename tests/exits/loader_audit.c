/* A loader audit library for the odd-ends test (LD_AUDIT): the loader calls it as it maps each
 * object of the program it starts. When the first library after the program itself is mapped,
 * before any code of the program has run, it sends the process a termination request. */
#define _GNU_SOURCE
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <unistd.h>

unsigned int la_version(unsigned int version) {
  (void)version;
  return LAV_CURRENT;
}

unsigned int la_objopen(struct link_map* map, Lmid_t lmid, uintptr_t* cookie) {
  static int objects;
  (void)map;
  (void)cookie;
  if (lmid == LM_ID_BASE && ++objects == 2) kill(getpid(), SIGTERM);
  return 0;
}
