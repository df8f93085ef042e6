// Private /dev/socket and /dev/communication for tests, benchmarks, fuzzers and the demo.
#pragma once

#include <string>

namespace testkit {

// Gives the process empty directories at /dev/socket and /dev/communication
// that no other process sees, so the library's fixed paths can be used
// without touching the host's /dev.
//
// The first call enters a new mount namespace (propagation private) and
// mounts a tmpfs at each directory. As root that is a mount namespace
// alone; as a normal user it is a user namespace too, with the user mapped
// to root inside it, where the kernel allows that.
//
// With coverDev (the tests), a tmpfs goes over /dev itself, and of the
// host's entries only null, zero, full and urandom are bound back into it:
// siblings such as /dev/communication_other can be made freely, no host
// file can be read or written through it, and what else the host's /dev
// holds makes no difference. Without it (in_private_dev, the benchmark),
// /dev stays the host's; only when the host lacks either directory does a
// tmpfs go over /dev, with every host entry bound back (a shell in it still
// finds its tty, pts, ptmx and the fd links).
//
// A process enters once: make the first call before any thread has been
// started (a user namespace needs a single-threaded process, and they nest
// at most 32 deep). Threads started afterwards share the namespace. Every
// later call enters nothing; it empties both directories again (making
// them anew when removed) and returns the first call's result, so each test
// of a repeated, shuffled run starts from the same state.
//
// Returns an empty string on success, else why it could not be done (no
// namespace allowed, a mount refused), for GTEST_SKIP or an error message.
std::string EnterPrivateDev(bool coverDev = false);

}  // namespace testkit
