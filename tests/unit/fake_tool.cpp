// A stand-in for a child program: exits with the number in the machine file
// "fake-tool-exit" (0 when there is none).
#include <stdio.h>
#include <stdlib.h>
#include <string>

int main() {
    const char* machine = getenv("STORESHIFT_MACHINE");
    if (machine == nullptr) return 99;
    FILE* file = fopen((std::string(machine) + "/fake-tool-exit").c_str(), "r");
    int code = 0;
    if (file != nullptr) {
        if (fscanf(file, "%d", &code) != 1) code = 98;
        fclose(file);
    }
    return code;
}
