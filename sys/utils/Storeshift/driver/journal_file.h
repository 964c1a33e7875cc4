// The rollback journal's file: the one thing a run keeps between runs, and
// only while it owes undos. It lies beside the active DSN file, named
// JOURNAL_FILE_NAME, and holds one record a line:
//
//   LLLL CCCCCCCC payload\r\n
//
// LLLL the payload's length in bytes (four decimal digits), CCCCCCCC its
// CRC-32 (eight hex digits), the payload a word and, after one blank, its
// value (see journal.h for the words). A record that a run ended in the
// middle of writing is cut short or fails its checksum, and is always the
// file's last: it is dropped, since the change it was to protect was never
// made. Any other record that does not read so is damage.
//
// A run creates the file at its first change (nobody else may open it while
// the run lives), and each record that protects a change reaches the disk
// (FlushFileBuffers) before the change is made.
#ifndef STORESHIFT_JOURNAL_FILE_H
#define STORESHIFT_JOURNAL_FILE_H

#include <stddef.h>
#include <stdint.h>

#define JOURNAL_FILE_NAME "Storeshift.journal"

// The longest payload a record holds: a word and a path, with room.
enum { JOURNAL_PAYLOAD_SIZE = 400 };
// The most records and bytes a found file may hold; a larger one is damage.
enum { JOURNAL_MAX_RECORDS = 256, JOURNAL_FILE_CAPACITY = 32768 };

// The file's path, in the folder of the active DSN file (DSNPath). 0 when it
// would not fit in OS_MAX_PATH.
int JournalFilePath(char* path, size_t capacity);

// Appends the record "word value" to this run's file, creating the file
// first (with the records of the run's settings) when it has none open;
// with flush, the record and every one before it reach the disk before
// this returns. 0 when the record could not be written whole (or flushed):
// the file is then cut back to its last whole record, and when even that
// fails it takes no further record, so that a part record can only ever be
// its last.
int JournalFileAppend(const char* word, const char* value, int flush);

// 1 while this run holds a journal file open.
int JournalFileIsOpen(void);

// The run's last change has succeeded: an end record, flushed, then the
// file goes. 0 when the end record did not reach the disk: then nothing is
// committed, and the file still owes every undo.
int JournalFileCommit(void);

// Closes the file and deletes it: nothing is owed any more. A delete that
// fails leaves a file whose every entry is undone, which the next run drops.
void JournalFileDiscard(void);

// Closes the file and keeps it, for the next run.
void JournalFileKeep(void);

// A record of a found file, its payload split at the first blank.
struct JournalRecord {
    const char* word;
    const char* value;
};

// What the look for a file left by an earlier run found.
enum JournalLook {
    JOURNAL_ABSENT,   // nothing lies there
    JOURNAL_LEFT,     // a file left behind, read: its records follow
    JOURNAL_HELD,     // a file there that cannot be opened (another run holds it)
    JOURNAL_DAMAGED   // a file that does not read as a journal
};

// Opens a file left by an earlier run, without sharing, and reads it into
// records (*count of them, in the order written), valid until the next
// call. A part record at its end is dropped and cut from the file, so that
// the records this run adds follow the last whole one. The file stays open
// as this run's own.
enum JournalLook JournalFileOpenLeft(const struct JournalRecord** records, int* count);

// Forgets the open file without closing it, for a fresh in-process run.
void JournalFileReset(void);

#endif
