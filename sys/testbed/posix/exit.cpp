// The testbed seam's exit (common/testbed_os.h) in the sandbox: all 32 bits
// of the code reach the parent through the file it names (child_exit.h);
// and the wait at the start that the parent may ask for (child_exit.h).
// Apart from the other routines, since only the stand-in programs, which
// link the sandbox backend, end this way; the shared stand-in libraries do
// not.
#include "common/testbed_os.h"

#include <stdint.h>

#include "child_exit.h"

void TestbedExit(int code) {
    SandboxChildExit(static_cast<uint32_t>(code));
}

void TestbedStartDelay(void) {
    SandboxChildStartDelay();
}
