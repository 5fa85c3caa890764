/* The file a program of the suite is started by (build/bin/<Name>): it holds the end signals and
 * starts the real program (build/bin/<hidden folder>/<Name>) in its place, with the same process,
 * arguments and environment. A blocked signal stays blocked, and one that comes stays pending,
 * across the exec: so a request that comes while the loader maps the real program's libraries,
 * before any code of that program runs, waits for the program's own handler instead of ending it.
 * Linked statically, without the suite's libraries or sanitizers: it has no loader phase itself. */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef SUITE_REAL_PROGRAM_FOLDER
#error "SUITE_REAL_PROGRAM_FOLDER names the program folder's folder of real programs"
#endif

int main(int argc, char** argv) {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGHUP);
  sigprocmask(SIG_BLOCK, &ends, NULL);

  const char* name = argc > 0 && argv[0] != NULL ? argv[0] : "starter";
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    fprintf(stderr, "%s: cannot tell where this program is: %s\n", name, strerror(n < 0 ? errno : ENOENT));
    return 127;
  }
  self[n] = '\0';
  char* slash = strrchr(self, '/');
  if (slash == NULL) {
    fprintf(stderr, "%s: cannot tell where this program is: %s\n", name, self);
    return 127;
  }
  *slash = '\0';
  /* The real program: the same base name in the hidden folder beside this file. */
  char program[PATH_MAX + sizeof SUITE_REAL_PROGRAM_FOLDER + 2];
  snprintf(program, sizeof program, "%s/%s/%s", self, SUITE_REAL_PROGRAM_FOLDER, slash + 1);
  execv(program, argv);
  fprintf(stderr, "%s: cannot start %s: %s\n", name, program, strerror(errno));
  return 127;
}
