#include "journal_file.h"

#include <string.h>

#include "platform.h"
#include "run_log.h"
#include "settings.h"
#include "text.h"

// The record's frame: "LLLL CCCCCCCC " before the payload, "\r\n" after it.
enum { FRAME_HEAD = 14, FRAME_TAIL = 2, RECORD_SIZE = FRAME_HEAD + JOURNAL_PAYLOAD_SIZE + FRAME_TAIL };

static OsFile journalFile = nullptr;
// The bytes of whole records in the file; a failed write is cut back to it.
static uint32_t wholeSize = 0;
// Set once a failed write could not be cut back: nothing more is written.
static int journalBroken = 0;

static char foundText[JOURNAL_FILE_CAPACITY + 1];
static JournalRecord foundRecords[JOURNAL_MAX_RECORDS];

// CRC-32 of IEEE 802.3, bit by bit: the records are few and short.
static uint32_t Checksum(const char* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

static const char HEX_DIGITS[] = "0123456789abcdef";

int JournalFilePath(char* path, size_t capacity) {
    const char* parts[] = {DSNPath, "\\", JOURNAL_FILE_NAME};
    return JoinText(path, capacity, parts, sizeof parts / sizeof parts[0]);
}

// The record's bytes in record; their count, 0 when the payload is too long.
static uint32_t FrameRecord(const char* word, const char* value, char* record) {
    size_t wordLength = strlen(word);
    size_t valueLength = strlen(value);
    if (wordLength + 1 + valueLength > JOURNAL_PAYLOAD_SIZE) return 0;
    char* payload = record + FRAME_HEAD;
    memcpy(payload, word, wordLength);
    payload[wordLength] = ' ';
    memcpy(payload + wordLength + 1, value, valueLength);
    size_t length = wordLength + 1 + valueLength;
    uint32_t crc = Checksum(payload, length);
    size_t digits = length;
    for (int i = 3; i >= 0; --i, digits /= 10) record[i] = static_cast<char>('0' + digits % 10);
    record[4] = ' ';
    for (int i = 0; i < 8; ++i) record[5 + i] = HEX_DIGITS[(crc >> (28 - 4 * i)) & 0xF];
    record[13] = ' ';
    payload[length] = '\r';
    payload[length + 1] = '\n';
    return static_cast<uint32_t>(FRAME_HEAD + length + FRAME_TAIL);
}

// Writes one record whole, or cuts the file back to its whole records.
static int WriteRecord(const char* word, const char* value, int flush) {
    if (journalFile == nullptr || journalBroken) return 0;
    char record[RECORD_SIZE];
    uint32_t size = FrameRecord(word, value, record);
    if (size == 0) return 0;
    if (!OsWriteFile(journalFile, record, size)) {
        if (!OsTruncateFile(journalFile, wholeSize)) journalBroken = 1;
        return LogChange("Write to the rollback journal", word, 0);
    }
    wholeSize += size;
    if (flush && !OsFlushFile(journalFile)) return LogChange("Flush the rollback journal", word, 0);
    return 1;
}

// A new file with the run's own settings, which every undo of it reads.
static int CreateJournal(void) {
    char path[OS_MAX_PATH];
    if (!JournalFilePath(path, sizeof path)) return LogRefused("Rollback journal", "its path is too long");
    journalFile = OsCreateNewFile(path);
    if (journalFile == nullptr) return LogChange("Create the rollback journal", path, 0);
    wholeSize = 0;
    journalBroken = 0;
    return WriteRecord("direction", Revert ? "revert" : "forward", 0) && WriteRecord("instance", InstanceName, 0) &&
           WriteRecord("database", DatabaseName, 0) && WriteRecord("lhconmsde", LHConMSDE ? "1" : "0", 0) &&
           WriteRecord("active", ActiveDSN, 0);
}

int JournalFileAppend(const char* word, const char* value, int flush) {
    if (journalFile == nullptr && !CreateJournal()) return 0;
    return WriteRecord(word, value, flush);
}

int JournalFileIsOpen(void) {
    return journalFile != nullptr;
}

static void CloseJournal(void) {
    if (journalFile != nullptr) OsCloseFile(journalFile);
    journalFile = nullptr;
    wholeSize = 0;
    journalBroken = 0;
}

void JournalFileDiscard(void) {
    if (journalFile == nullptr) return;
    CloseJournal();
    char path[OS_MAX_PATH];
    if (JournalFilePath(path, sizeof path)) LogChange("Delete the rollback journal", path, OsDeleteFile(path));
}

void JournalFileKeep(void) {
    CloseJournal();
}

int JournalFileCommit(void) {
    if (journalFile == nullptr) return 1;
    if (!WriteRecord("end", "", 1)) return 0;
    JournalFileDiscard();
    return 1;
}

// Reads the count digits at text (at most eight) as a number into *number;
// 0 when any is no digit of that base. 32 bits take eight hex digits whole.
static int ReadNumber(const char* text, int count, uint32_t base, uint32_t* number) {
    *number = 0;
    for (int i = 0; i < count; ++i) {
        const char* digit = strchr(HEX_DIGITS, text[i]);
        if (text[i] == '\0' || digit == nullptr || static_cast<uint32_t>(digit - HEX_DIGITS) >= base) return 0;
        *number = *number * base + static_cast<uint32_t>(digit - HEX_DIGITS);
    }
    return 1;
}

// Splits foundText[0..size) into records. The size of its whole records
// in *whole; 0 when a record other than the last does not read.
static int SplitRecords(uint32_t size, int* count, uint32_t* whole) {
    uint32_t at = 0;
    *count = 0;
    while (at < size) {
        char* head = foundText + at;
        uint32_t left = size - at;
        uint32_t length = 0;
        if (left < FRAME_HEAD || !ReadNumber(head, 4, 10, &length) || head[4] != ' ' || head[13] != ' ') {
            // A head that does not read is a part record only at the end.
            return memchr(head, '\n', left) == nullptr;
        }
        uint32_t recordSize = FRAME_HEAD + length + FRAME_TAIL;
        if (recordSize > left) return 1;
        char* payload = head + FRAME_HEAD;
        uint32_t crc = 0;
        int reads = ReadNumber(head + 5, 8, 16, &crc) && crc == Checksum(payload, length) &&
                    payload[length] == '\r' && payload[length + 1] == '\n' && memchr(payload, '\0', length) == nullptr;
        if (!reads) return recordSize == left;
        if (*count == JOURNAL_MAX_RECORDS) return 0;
        payload[length] = '\0';
        char* blank = static_cast<char*>(memchr(payload, ' ', length));
        if (blank == nullptr) return 0;
        *blank = '\0';
        foundRecords[*count].word = payload;
        foundRecords[*count].value = blank + 1;
        ++*count;
        at += recordSize;
        *whole = at;
    }
    return 1;
}

// kErrorFileNotFound and kErrorPathNotFound: nothing lies at the path.
enum { ERROR_NOTHING_THERE = 2, ERROR_NO_FOLDER_THERE = 3 };

enum JournalLook JournalFileOpenLeft(const JournalRecord** records, int* count) {
    *records = foundRecords;
    *count = 0;
    char path[OS_MAX_PATH];
    if (!JournalFilePath(path, sizeof path)) return JOURNAL_ABSENT;
    OsFile file = OsOpenFileForUpdate(path);
    if (file == nullptr) {
        uint32_t error = OsLastError();
        if (error == ERROR_NOTHING_THERE || error == ERROR_NO_FOLDER_THERE) return JOURNAL_ABSENT;
        LogLookUp("Open the rollback journal without sharing", path, 0);
        return JOURNAL_HELD;
    }
    uint32_t size = 0;
    uint32_t read = 0;
    uint32_t total = 0;
    int readable = OsFileSize(file, &size) && size <= JOURNAL_FILE_CAPACITY;
    while (readable && total < size) {
        if (!OsReadFile(file, foundText + total, size - total, &read) || read == 0) readable = 0;
        total += read;
    }
    uint32_t whole = 0;
    if (!readable || !SplitRecords(size, count, &whole) || (whole < size && !OsTruncateFile(file, whole))) {
        OsCloseFile(file);
        *count = 0;
        return JOURNAL_DAMAGED;
    }
    journalFile = file;
    wholeSize = whole;
    journalBroken = 0;
    return JOURNAL_LEFT;
}

void JournalFileReset(void) {
    journalFile = nullptr;
    wholeSize = 0;
    journalBroken = 0;
}
