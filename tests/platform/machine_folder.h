// A fresh, empty machine folder for one test, removed afterwards.
#ifndef STORESHIFT_TESTS_PLATFORM_MACHINE_FOLDER_H
#define STORESHIFT_TESTS_PLATFORM_MACHINE_FOLDER_H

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

private:
    std::string root_;
};

#endif
