// The run's last look at the machine, for the run log's summary.
#ifndef STORESHIFT_RUN_SUMMARY_H
#define STORESHIFT_RUN_SUMMARY_H

// Begins the end of the run log's section and, once the DSN file's names
// are known, reads where the machine stands now and hands each fact to the
// log as it is read: whether the active DSN file is there and is an Access
// DSN, DatabaseDriver, and whether a file lies at each set-aside name.
// Reads nothing when no log is open. LogEndRun follows.
void WriteRunSummary(void);

#endif
