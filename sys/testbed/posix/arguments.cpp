// The testbed seam's command-line text (common/testbed_os.h) in the sandbox:
// the bytes of an argument are characters of the machine's ANSI code page,
// as the sandbox backend wrote them when it started the program.
#include "common/testbed_os.h"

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
