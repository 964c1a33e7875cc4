// A child for the process tests, installed into machines as a Windows
// program: it records the argv[] it was given (NUL-separated, in argv.out)
// and the path it runs from (exe.out) in the machine named by
// STORESHIFT_MACHINE, and whether it started with SIGINT ignored
// (sigint.out: "ignored" or "caught-by-default"), then exits with the code in
// the machine's file "exit-code", or raises the signal whose number the
// machine's file "kill-self" holds (SIGKILL when it is empty), with the
// signal's default action unless it started with the signal ignored: an
// ignored one does not end it, and it then exits as without the file.
// Told to be slow (child_exit.h), it waits first; it records the wait it
// was told (delay.out, empty for none) and then its parent's process id
// (parent.out): another than the run that started it once that run has
// ended.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "child_exit.h"

int main(int argc, char** argv) {
    const char* root = getenv("STORESHIFT_MACHINE");
    if (!root) return 100;
    std::string machine(root);
    const char* delay = getenv(SANDBOX_START_DELAY_VARIABLE);
    std::ofstream(machine + "/delay.out") << (delay ? delay : "");
    SandboxChildStartDelay();
    std::ofstream(machine + "/parent.out") << getppid();
    {
        std::ofstream out(machine + "/argv.out", std::ios::binary);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
    }
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) std::ofstream(machine + "/exe.out", std::ios::binary) << std::string(exe, length);
    struct sigaction interrupt;
    if (sigaction(SIGINT, nullptr, &interrupt) == 0)
        std::ofstream(machine + "/sigint.out") << (interrupt.sa_handler == SIG_IGN ? "ignored" : "caught-by-default");
    std::ifstream kill(machine + "/kill-self");
    if (kill) {
        int signalNumber = SIGKILL;
        if (!(kill >> signalNumber)) signalNumber = SIGKILL;
        // A handler of the sanitizers' would catch the signal first; one the
        // child started with ignored stays ignored.
        struct sigaction current;
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            signal(signalNumber, SIG_DFL);
        raise(signalNumber);
    }
    std::ifstream code(machine + "/exit-code");
    int exitCode = 0;
    if (code >> exitCode) return exitCode;
    return 0;
}
