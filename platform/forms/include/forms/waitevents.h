#pragma once
// A DoEvents that sleeps until something happens: for loops that wait on another thread's
// progress (an encoder posting its state changes) without spinning a core.
#include <cstdint>

// Waits until a window message, timer, input or cross-thread message arrives (at most
// maxMilliseconds), handles everything pending like DoEvents, and returns the number of loaded
// forms.
int16_t DoEventsWaiting(int32_t maxMilliseconds);

class Form;

// A turn of a wait that works for a form (a pause, a wait for another program's window, an add
// of many files): pending events run as in DoEvents, and the answer is whether the form is still
// loaded. False once it has unloaded, before the turn or during it, and the wait ends then: the
// user closed it, an end request or an Exit came while the wait ran. A form unloaded while a
// handler of its own waited is not loaded again by that handler's touches (error 364 "Object was
// unloaded") until the handler has returned. Without a form (nullptr) the turn is DoEvents.
bool DoEventsFor(const Form* form);

// The form whose handler runs innermost, the one a wait in shared code works for; nullptr
// outside handlers.
Form* HandlerForm();
