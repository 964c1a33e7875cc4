// A library for the library tests, installed into machines under a Windows
// name.
extern "C" __attribute__((visibility("default"))) int TestEntry(void) { return 42; }
extern "C" __attribute__((visibility("default"))) int OtherEntry(void) { return 7; }
