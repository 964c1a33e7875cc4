// The simulated databases' files: plain text in INI form, so that a person or
// a test reads them at a glance. A database file holds a header section and
// its records, one a line:
//   [TARN data store]
//   Kind=Access                       (or Kind=MSDE, Instance=..., Database=...)
//   [Records]
//   Host=WS-0001;Address=10.0.0.11;Agent=4.2
// An MSDE log file holds only its header, "[TARN data store log]".
#ifndef STORESHIFT_TESTBED_DATA_FILE_H
#define STORESHIFT_TESTBED_DATA_FILE_H

#include <string>
#include <vector>

// The text of a database file: header lines ("Key=Value") and records.
std::string TestbedDataFileText(const std::vector<std::string>& header,
                                const std::vector<std::string>& records);

// The text of an MSDE log file.
std::string TestbedLogFileText(const std::string& instance, const std::string& database);

// The records of a database file: the non-empty lines after "[Records]".
std::vector<std::string> TestbedDataFileRecords(const std::string& text);

// The database file with its records replaced, its header kept.
std::string TestbedReplaceRecords(const std::string& text, const std::vector<std::string>& records);

#endif
