// What the sweep needs of a machine folder: copies made cheaply from a
// template, snapshots of everything but the logs, and the facts that say
// where the product's data store stands.
#ifndef STORESHIFT_TESTS_SWEEP_MACHINE_H
#define STORESHIFT_TESTS_SWEEP_MACHINE_H

#include <map>
#include <string>
#include <vector>

#include "run_storeshift.h"

// The product's files, relative to the machine folder.
extern const char kActiveDsn[];
extern const char kAccessDsn[];
extern const char kMsdeDsn[];
// The sandbox's list of names waiting for deletion (docs/sandbox.md).
extern const char kDeletePending[];
extern const char kAccessDatabase[];
// One line a STORECTL run, written by the stand-in (docs/testbed.md).
extern const char kStoreCtlRuns[];
// Where the local host cache is: "Access" or the instance's name.
extern const char kLocalHostCache[];
extern const char kMsdeDatabase[];
extern const char kDriverValue[];
extern const char kUserValue[];
extern const char kServiceState[];
// The rollback journal a run keeps beside the active DSN file while it owes
// undos.
extern const char kJournal[];

// Every file of a machine but its logs, the fault file, the answer queue
// and a rollback journal that owes nothing: relative path -> bytes. A large file (a stand-in program) stands
// for itself by its inode and size, since the sweep's copies share it.
typedef std::map<std::string, std::string> Snapshot;

Snapshot TakeSnapshot(const std::string& machine);

// "" when equal; else the paths that differ, one a line.
std::string CompareSnapshots(const Snapshot& before, const Snapshot& after);

// Copies the machine folder `from` to `to` (which must not exist); large
// files are hard links, everything else a copy.
void CopyMachine(const std::string& from, const std::string& to);

// The whole file, or `missing` when there is none.
std::string ReadFileOr(const std::string& path, const std::string& missing);
void WriteFile(const std::string& path, const std::string& bytes);

// The records of a testbed database file (.mdb, .mdf).
std::vector<std::string> DatabaseRecords(const std::string& bytes);

// Deletes every log, the fault file and the answer queue.
void ForgetRunFiles(const std::string& machine);

// A fresh empty folder under /tmp; removed by the caller.
std::string MakeTemporaryFolder(const std::string& prefix);
void RemoveFolder(const std::string& folder);

#endif
