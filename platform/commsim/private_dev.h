// Private /dev/socket and /dev/communication for tests, benchmarks and fuzzers.
#ifndef COMMSIM_PRIVATE_DEV_H
#define COMMSIM_PRIVATE_DEV_H

#include <string>

namespace commsim {

// Moves the calling thread into a new mount namespace (propagation private)
// and gives it empty tmpfs directories at /dev/socket and /dev/communication,
// so the library's fixed paths can be used without touching the host's /dev.
// Threads started afterwards by this thread share the namespace; threads that
// already run do not. When the host lacks either directory, or when
// cover_dev is true, a tmpfs goes over /dev itself and the host's entries are
// bound back into it one by one (so /dev/null and friends keep working and
// siblings such as /dev/communication_other can be made freely).
// Returns an empty string on success, else why it could not be done (not
// root, no unshare, a mount refused) for GTEST_SKIP or an error message.
std::string EnterPrivateDev(bool cover_dev = false);

}  // namespace commsim

#endif  // COMMSIM_PRIVATE_DEV_H
