/*
 * Turns a machine folder into a map from relative path to content, so that two states of it can be
 * compared, and clones, reads and cleans such folders. TakeSnapshot and ForgetRunFiles share one
 * test for run files, so what the cleanup deletes is what a snapshot ignores. TakeSnapshot and
 * CopyMachine share one size limit: a file above it is hard linked into the clone and recorded by
 * inode and size, so a fresh clone compares equal to its source without those bytes being read.
 */
#include "sweep_machine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_storeshift.h"

namespace fs = std::filesystem;

// These paths are relative to the machine folder, in the form TakeSnapshot uses for its keys.
const char kActiveDsn[] = "drive_c/Program Files/Vantrel/TARN/TARN.dsn";
const char kAccessDsn[] = "drive_c/Program Files/Vantrel/TARN/TARN-access.dsn";
const char kMsdeDsn[] = "drive_c/Program Files/Vantrel/TARN/TARN-msde.dsn";
const char kDeletePending[] = "delete-pending";
const char kAccessDatabase[] = "drive_c/Program Files/Vantrel/TARN/TARN.mdb";
const char kStoreCtlRuns[] = "drive_c/ProgramData/Vantrel/Testbed/storectl-runs.log";
const char kLocalHostCache[] = "drive_c/ProgramData/Vantrel/Testbed/local-host-cache.txt";
const char kMsdeDatabase[] = "drive_c/Program Files/Vantrel/TARN/LS20.mdf";
const char kDriverValue[] = "registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver";
const char kUserValue[] = "registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseUser";
const char kServiceState[] = "services/TARNService/state";

namespace {

// The stand-in programs are larger; the machine's own files much smaller.
const uintmax_t kLinkedFileBytes = 64 * 1024;

// A .log file counts at any depth, storectl-runs.log included; the two fixed names count at the
// top of the machine folder only.
bool IsRunFile(const fs::path& relative) {
    std::string name = relative.filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0) return true;
    if (relative.has_parent_path()) return false;
    return name == "faults" || name == "messagebox.answers";
}

// Whether the bytes of a rollback journal owe nothing: its end record is
// there, or every change it announced was undone (or settled as never
// made). Such a file is no state of the machine: the next run deletes it
// unread, as a run does whose commit or unwind could not delete it.
bool JournalOwesNothing(const std::string& bytes) {
    // Changes announced and not yet undone: begin, begin-below, undone leaves 1, and a second
    // undone brings it to 0. An empty journal owes nothing.
    int owed = 0;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Too short for the 14 characters skipped below plus a payload. Such a line before any end
        // record keeps the journal in the snapshot.
        if (line.size() < 15) return false;
        std::string payload = line.substr(14);
        std::string word = payload.substr(0, payload.find(' '));
        if (word == "end") return true;
        if (word == "begin" || word == "begin-below") ++owed;
        if (word == "undone") --owed;
    }
    return owed == 0;
}

}  // namespace

const char kJournal[] = "drive_c/Program Files/Vantrel/TARN/Storeshift.journal";

Snapshot TakeSnapshot(const std::string& machine) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine)) {
        if (!entry.is_regular_file()) continue;
        fs::path relative = fs::relative(entry.path(), machine);
        if (IsRunFile(relative)) continue;
        if (entry.file_size() > kLinkedFileBytes) {
            struct stat status;
            stat(entry.path().c_str(), &status);
            // A hard link keeps the inode, while a file put in its place shows as changed even
            // when the size is the same.
            snapshot[relative.string()] = "<file " + std::to_string(status.st_ino) + ", " +
                                          std::to_string(status.st_size) + " bytes>";
        } else {
            std::string bytes = ReadFileOr(entry.path().string(), "");
            // Leaving it out makes the machine compare equal to one with no journal at all.
            if (relative.string() == kJournal && JournalOwesNothing(bytes)) continue;
            // A service's state is a word; whether a line end follows it
            // depends only on who wrote it last.
            if (relative.filename() == "state" && relative.string().rfind("services/", 0) == 0)
                while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
            snapshot[relative.string()] = bytes;
        }
    }
    return snapshot;
}

// Returns an empty string when the snapshots are equal. The second loop adds just the names that
// before lacks, as changed files were reported by the first.
std::string CompareSnapshots(const Snapshot& before, const Snapshot& after) {
    std::string differences;
    for (const auto& file : before) {
        auto found = after.find(file.first);
        if (found == after.end()) {
            differences += "  gone: " + file.first + "\n";
        } else if (found->second != file.second) {
            differences += "  changed: " + file.first + " (\"" + file.second + "\" -> \"" + found->second + "\")\n";
        }
    }
    for (const auto& file : after)
        if (before.find(file.first) == before.end()) differences += "  new: " + file.first + "\n";
    return differences;
}

// The files must not exist in the target yet, since linking and copying both throw on an existing
// name. The iterator yields a folder before its contents, so each parent is there in time.
void CopyMachine(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = fs::path(to) / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file() && entry.file_size() > kLinkedFileBytes) {
            // Both names share the same bytes: a write in place through the clone would alter the
            // source too, while deleting the clone's name leaves the source intact. Links also
            // need both folders on one file system.
            fs::create_hard_link(entry.path(), target);
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target);
        }
    }
}

// An existing empty file gives "", so pass another value for missing where the two must be told
// apart.
std::string ReadFileOr(const std::string& path, const std::string& missing) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return missing;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> DatabaseRecords(const std::string& bytes) {
    std::vector<std::string> records;
    std::stringstream in(bytes);
    bool inRecords = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            // Any other line starting with a bracket closes the section: [Records], a, [Other], b
            // yields just a.
            inRecords = line == "[Records]";
            continue;
        }
        if (inRecords) records.push_back(line);
    }
    return records;
}

void ForgetRunFiles(const std::string& machine) {
    // Collected first, so that nothing is deleted while the iterator is still walking the tree.
    std::vector<fs::path> doomed;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine))
        if (entry.is_regular_file() && IsRunFile(fs::relative(entry.path(), machine))) doomed.push_back(entry.path());
    for (const fs::path& path : doomed) fs::remove(path);
}

std::string MakeTemporaryFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so pattern then holds the
    // created folder's name.
    if (mkdtemp(&pattern[0]) == nullptr) return "";
    return pattern;
}

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    // The error_code overload reports failure through ignored instead of throwing, and a folder
    // that is already gone is no error.
    fs::remove_all(folder, ignored);
}

