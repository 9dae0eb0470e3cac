// The number of threads database work uses in one-shot mode ("veltrane make ...",
// "veltrane trovik ...", and the other database commands given as arguments), where the
// Threads option cannot be set: every core the program may run on, unless the environment
// variable VELTRANE_THREADS asks for a number from 1 to the Threads option's maximum.
// In the command loop the Threads option decides.
#ifndef VELTRANE_DATABASE_COMMON_THREAD_COUNT_H
#define VELTRANE_DATABASE_COMMON_THREAD_COUNT_H

#include <cstddef>

namespace Trovik::Common {

// The one-shot thread count. An invalid VELTRANE_THREADS value gives a warning on standard
// error and all cores.
std::size_t oneshot_threads();

}  // namespace Trovik::Common

#endif
