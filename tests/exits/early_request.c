/* A library the odd-ends test preloads into a program (LD_PRELOAD): it sends the program a
 * termination request from the start-up code of the first library the program needs, after the
 * program's own first code (its preinit array) and before the forms runtime takes the end signals.
 * Its own constructor would come too late: the loader runs a preloaded library's constructor after
 * those of all the libraries the program needs. So it stands in for __cxa_atexit, which every C++
 * library's start-up code calls (its globals' destructors), and sends the request at the first
 * call. Calls from the sanitizers' runtime are let through: it starts from the program's preinit
 * array, before the end signals are held. Built without the sanitizers: it runs before they do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

typedef int (*AtExitFunction)(void (*)(void*), void*, void*);

static int FromSanitizerRuntime(const void* caller) {
  Dl_info info;
  if (!dladdr(caller, &info) || info.dli_fname == NULL) return 0;
  const char* slash = strrchr(info.dli_fname, '/');
  const char* name = slash ? slash + 1 : info.dli_fname;
  return strncmp(name, "libasan.", 8) == 0 || strncmp(name, "libubsan.", 9) == 0;
}

int __cxa_atexit(void (*function)(void*), void* argument, void* object) {
  static AtExitFunction next;
  static int sent;
  if (!sent && !FromSanitizerRuntime(__builtin_return_address(0))) {
    sent = 1;
    kill(getpid(), SIGTERM);
  }
  if (next == NULL) next = (AtExitFunction)dlsym(RTLD_NEXT, "__cxa_atexit");
  return next(function, argument, object);
}
