// The testbed seam's command line and console (common/testbed_os.h) in the
// sandbox: the bytes of an argument are characters of the machine's ANSI
// code page, as the sandbox backend wrote them when it started the program;
// the console is the process group, which a Ctrl+C at the terminal reaches
// as SIGINT.
#include "common/testbed_os.h"

#include <signal.h>
#include <string.h>

#include <string>

#include "common/wide_text.h"
#include "machine.h"

std::string TestbedArgumentText(const char* argument) {
    std::wstring wide;
    for (size_t i = 0; argument[i] != '\0'; ++i)
        wide += MachineAnsiCharacter(static_cast<unsigned char>(argument[i]));
    return TestbedUtf8OfWide(wide.c_str());
}

void TestbedInterruptConsole(void) {
    signal(SIGINT, SIG_IGN);
    // Pending in every process of the group once kill returns; the parent,
    // waiting for this program, handles it before its wait ends.
    kill(0, SIGINT);
}

void TestbedInterruptOwnConsole(void) {
    // Delivered before raise returns, to the handler the utility installed.
    raise(SIGINT);
}
