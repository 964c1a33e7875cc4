// A fresh, empty machine folder for one test, removed afterwards; the
// sandbox forgets its per-process state, as in a new process.
#ifndef STORESHIFT_TESTS_PLATFORM_MACHINE_FOLDER_H
#define STORESHIFT_TESTS_PLATFORM_MACHINE_FOLDER_H

#include <gtest/gtest.h>

#include <string>

class MachineFolder {
public:
    MachineFolder();
    ~MachineFolder();
    MachineFolder(const MachineFolder&) = delete;
    MachineFolder& operator=(const MachineFolder&) = delete;

    const std::string& root() const { return root_; }
    // <root>/<relative> on the host.
    std::string path(const std::string& relative) const;
    // Writes a file (creating its folders) or creates a folder.
    void write(const std::string& relative, const std::string& bytes) const;
    void makeFolder(const std::string& relative) const;
    // The file's bytes, or "<missing>".
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Copies a host file (a helper program or library) into the machine.
    void install(const std::string& hostFile, const std::string& relative) const;

private:
    std::string root_;
};

// A test on a fresh machine; at its end no handle may be left open.
class SandboxTest : public testing::Test {
protected:
    void TearDown() override;
    MachineFolder machine;
};

#endif
