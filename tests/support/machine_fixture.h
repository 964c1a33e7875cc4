// A fresh simulated machine for every test: its own folder, the sandbox's
// per-process state forgotten, the utility's process-wide state back at its
// start values. At the end no handle may be left open.
#ifndef STORESHIFT_TESTS_MACHINE_FIXTURE_H
#define STORESHIFT_TESTS_MACHINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Files of the machine folder, by path relative to it.
    void WriteMachineFile(const std::string& relative, const std::string& bytes);
    std::string ReadMachineFile(const std::string& relative);
    bool MachineFileExists(const std::string& relative);

    // A registry value under HKLM\SOFTWARE\Vantrel\TARN, stored as REG_SZ
    // (its text and a NUL) unless raw bytes are given.
    void SetProductValue(const std::string& name, const std::string& text);
    void SetProductValueBytes(const std::string& name, const std::string& bytes);

    // Console output from here on is kept for Console().
    void CaptureConsole();
    std::string Console();

    std::string root;
};

// The utility's process-wide state as a new process has it: the settings,
// the DSN names, the stored credentials, the journal, the unwind flag, the
// support library's entry points and the string ring (every slot empty, the
// next load in the lowest). The interrupt record is the sandbox's
// (SandboxReset).
void ResetUtilityState();

#endif
