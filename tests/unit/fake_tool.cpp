// A stand-in for a child program: records whether it started with SIGINT
// ignored (the machine file "fake-tool-sigint": "ignored" or "default"),
// raises the signal whose number the machine file "fake-tool-signal" holds,
// if any, and then exits with the number in the machine file
// "fake-tool-exit" (0 when there is none).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

int main() {
    const char* machine = getenv("STORESHIFT_MACHINE");
    if (machine == nullptr) return 99;
    struct sigaction interrupt;
    if (sigaction(SIGINT, nullptr, &interrupt) == 0) {
        FILE* out = fopen((std::string(machine) + "/fake-tool-sigint").c_str(), "w");
        if (out != nullptr) {
            fputs(interrupt.sa_handler == SIG_IGN ? "ignored" : "default", out);
            fclose(out);
        }
    }
    FILE* signalFile = fopen((std::string(machine) + "/fake-tool-signal").c_str(), "r");
    if (signalFile != nullptr) {
        int signalNumber = 0;
        if (fscanf(signalFile, "%d", &signalNumber) == 1) raise(signalNumber);
        fclose(signalFile);
    }
    FILE* file = fopen((std::string(machine) + "/fake-tool-exit").c_str(), "r");
    int code = 0;
    if (file != nullptr) {
        if (fscanf(file, "%d", &code) != 1) code = 98;
        fclose(file);
    }
    return code;
}
