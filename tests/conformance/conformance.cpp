// The seam conformance table: the same cases run against the sandbox
// backend (natively) and against the Win32 backend (under Wine), each set up
// the same way on both machines (machine_setup.h), each expecting what
// Windows documents. Where the documentation says nothing, Wine's behaviour
// is taken as Windows'. Where Wine is known to depart from the
// documentation, the row says so (wine) and expects Wine's result under
// Wine only; the sandbox always models the documented behaviour.
//
// A result is written as text so that a row reads as its behaviour: the
// return value, then what the call produced; bytes outside printable ASCII
// as \xNN.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "machine_setup.h"
#include "platform.h"

namespace {

int failures = 0;
int rows = 0;

std::string Escape(const char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

std::string Escape(const std::string& bytes) { return Escape(bytes.data(), bytes.size()); }

// expected: Windows' result; wine: Wine's where it departs from it.
void Check(const char* group, const char* name, const std::string& got, const char* expected,
           const char* wine) {
    ++rows;
    const char* wanted = RunningOnWine() && wine ? wine : expected;
    if (got == wanted) {
        printf("ok    %s/%s\n", group, name);
    } else {
        ++failures;
        printf("FAIL  %s/%s: got [%s], expected [%s]%s\n", group, name, got.c_str(), wanted,
               wanted == wine ? " (Wine's result)" : "");
    }
}

std::string Number(unsigned long value) { return std::to_string(value); }

// ---- GetPrivateProfileStringA ----------------------------------------------

enum Encoding { Ansi, Utf16LeBom, Utf8Bom };

// The file's text in its encoding: an ANSI text as its bytes, the others
// from the table's UTF-8 (two-byte sequences at most).
std::string Encode(Encoding encoding, const std::string& text) {
    if (encoding == Utf8Bom) return "\xEF\xBB\xBF" + text;
    if (encoding == Ansi) return text;
    std::string bytes = "\xFF\xFE";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned unit = static_cast<unsigned char>(text[i]);
        if (unit >= 0xC0 && i + 1 < text.size())
            unit = (unit & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct ProfileRow {
    const char* name;
    Encoding encoding;
    const char* text;  // the file; null: no file
    const char* key;
    uint32_t size;
    const char* expected;  // "<return> <buffer>"
    const char* wine;
};

const char kAccessDsn[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\d\\a.mdb\r\n";

const ProfileRow kProfileRows[] = {
    {"plain", Ansi, kAccessDsn, "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"names_ignore_case", Ansi, "[odbc]\r\ndbq=C:\\d\\a.mdb\r\n", "Dbq", 64, "10 C:\\d\\a.mdb", nullptr},
    {"blanks_around_key_and_value", Ansi, "  [ ODBC ]  \r\n  DBQ  =  C:\\d\\a.mdb  \r\n", "DBQ", 64,
     "10 C:\\d\\a.mdb", nullptr},
    {"lf_line_ends", Ansi, "[ODBC]\nDBQ=C:\\d\\a.mdb\n", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    // "If the file was created using Unicode characters, the function
    // reads Unicode characters" (GetPrivateProfileString, Remarks, with
    // WritePrivateProfileString's note on Unicode files).
    {"utf16le_with_bom", Utf16LeBom, kAccessDsn, "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"utf8_with_bom", Utf8Bom, kAccessDsn, "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"utf8_bom_then_blank_line", Utf8Bom, "\r\n[ODBC]\r\nDBQ=C:\\d\\a.mdb\r\n", "DBQ", 64,
     "10 C:\\d\\a.mdb", nullptr},
    {"ctrl_z_after_last_line", Ansi, "[ODBC]\r\nDBQ=C:\\d\\a.mdb\r\n\x1A", "DBQ", 64, "10 C:\\d\\a.mdb",
     nullptr},
    {"ctrl_z_ends_value", Ansi, "[ODBC]\r\nDBQ=C:\\d\\a.mdb\x1A", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"ctrl_z_inside_value", Ansi, "[ODBC]\r\nDBQ=a\x1A" "b\r\n", "DBQ", 64, "3 a\\x1Ab", nullptr},
    {"cr_only_line_ends", Ansi, "[ODBC]\rDRIVER=x\rDBQ=C:\\d\\a.mdb\r", "DBQ", 64, "10 C:\\d\\a.mdb",
     nullptr},
    {"form_feed_line", Ansi, "[ODBC]\r\n\f\r\nDBQ=C:\\d\\a.mdb\r\n", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"form_feed_before_key", Ansi, "[ODBC]\r\n\fDBQ=C:\\d\\a.mdb\r\n", "DBQ", 64, "10 C:\\d\\a.mdb",
     nullptr},
    {"value_only_in_second_section", Ansi, "[ODBC]\r\nDRIVER=x\r\n[Other]\r\nDBQ=C:\\o.mdb\r\n[ODBC]\r\nDBQ=C:\\d\\a.mdb\r\n",
     "DBQ", 64, "4 dflt", nullptr},
    {"bare_key_before_key", Ansi, "[ODBC]\r\nDBQ\r\nDBQ=C:\\d\\a.mdb\r\n", "DBQ", 64, "4 dflt", nullptr},
    {"bare_other_key", Ansi, "[ODBC]\r\nDRIVER\r\nDBQ=C:\\d\\a.mdb\r\n", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"utf16le_outside_ansi", Utf16LeBom, "[ODBC]\r\nDBQ=C:\\d\\\xC5\x91.mdb\r\n", "DBQ", 64, "10 C:\\d\\o.mdb", nullptr},
    {"first_of_two_keys", Ansi, "[ODBC]\r\nDBQ=C:\\d\\a.mdb\r\nDBQ=C:\\o.mdb\r\n", "DBQ", 64, "10 C:\\d\\a.mdb",
     nullptr},
    {"empty_value", Ansi, "[ODBC]\r\nDBQ=\r\n", "DBQ", 64, "0 ", nullptr},
    {"missing_key", Ansi, kAccessDsn, "UID", 64, "4 dflt", nullptr},
    {"missing_file", Ansi, nullptr, "DBQ", 64, "4 dflt", nullptr},
    {"double_quotes_removed", Ansi, "[ODBC]\r\nDBQ=\"C:\\d\\a.mdb\"\r\n", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    {"single_quotes_removed", Ansi, "[ODBC]\r\nDBQ='C:\\d\\a.mdb'\r\n", "DBQ", 64, "10 C:\\d\\a.mdb", nullptr},
    // "the string is truncated and followed by a null character, and the
    // return value is equal to nSize minus one" (GetPrivateProfileString).
    {"value_cut_to_size", Ansi, "[ODBC]\r\nDBQ=abcdef\r\n", "DBQ", 4, "3 abc", nullptr},
    {"value_fills_buffer", Ansi, "[ODBC]\r\nDBQ=abcd\r\n", "DBQ", 5, "4 abcd", nullptr},
    // A quoted value of size - 1 characters fits as well; Wine counts the
    // closing quote against the buffer and cuts one character.
    {"quoted_value_fills_buffer", Ansi, "[ODBC]\r\nDBQ=\"abcd\"\r\n", "DBQ", 5, "4 abcd", "3 abc"},
    {"quoted_value_cut_to_size", Ansi, "[ODBC]\r\nDBQ=\"abcdef\"\r\n", "DBQ", 4, "3 abc", nullptr},
};

void ProfileTable(void) {
    for (const ProfileRow& row : kProfileRows) {
        SetupBegin();
        if (row.text) SetupFile(CASE_FOLDER "\\p.dsn", Encode(row.encoding, row.text));
        char buffer[128];
        memset(buffer, '#', sizeof buffer);
        uint32_t copied = OsReadProfileString("ODBC", row.key, "dflt", buffer, row.size, CASE_FOLDER "\\p.dsn");
        size_t length = strnlen(buffer, sizeof buffer);
        Check("profile", row.name, Number(copied) + " " + Escape(buffer, length), row.expected, row.wine);
    }
}

// ---- RegQueryValueExA ------------------------------------------------------

struct RegistryRow {
    const char* name;
    const wchar_t* stored;  // null: no value
    const char* key;
    const char* value;
    uint32_t capacity;
    const char* expected;  // "ok <size> <bytes>" or "fail [<size>]"
    const char* wine;
};

const RegistryRow kRegistryRows[] = {
    {"plain", L"C:\\d\\a.dsn", CASE_KEY, "DataSourceName", 64, "ok 11 C:\\d\\a.dsn\\x00", nullptr},
    {"names_ignore_case", L"C:\\d\\a.dsn", "software\\storeshiftCONFORMANCE", "datasourcename", 64,
     "ok 11 C:\\d\\a.dsn\\x00", nullptr},
    // ERROR_MORE_DATA: "the function returns the value ERROR_MORE_DATA and
    // stores the required buffer size in the variable pointed to by
    // lpcbData" (RegQueryValueEx).
    {"too_small", L"C:\\d\\a.dsn", CASE_KEY, "DataSourceName", 5, "fail 11", nullptr},
    // Without a buffer the query only reports the size ("If lpData is
    // NULL, and lpcbData is non-NULL, the function returns ERROR_SUCCESS
    // and stores the size of the data", RegQueryValueEx).
    {"size_only", L"C:\\d\\a.dsn", CASE_KEY, "DataSourceName", 0, "ok 11", nullptr},
        {"missing_value", nullptr, CASE_KEY, "DataSourceName", 64, "fail 64", nullptr},
    {"missing_key", L"C:\\d\\a.dsn", CASE_KEY "\\Missing", "DataSourceName", 64, "no key", nullptr},
    // The A function converts the stored UTF-16 text to the ANSI code page
    // (1252) with the system's best fit: ö is F6, ő (not in 1252) its
    // look-alike o, € is 80, a character without a look-alike '?'.
    {"ansi_character", L"C:\\d\\\x00F6.dsn", CASE_KEY, "DataSourceName", 64, "ok 11 C:\\d\\\\xF6.dsn\\x00",
     nullptr},
    {"best_fit_look_alike", L"C:\\d\\\x0151.dsn", CASE_KEY, "DataSourceName", 64, "ok 11 C:\\d\\o.dsn\\x00",
     nullptr},
    {"euro_sign", L"C:\\d\\\x20AC.dsn", CASE_KEY, "DataSourceName", 64, "ok 11 C:\\d\\\\x80.dsn\\x00", nullptr},
    // The look-alike of D with stroke is Eth, which 1252 has; L with middle
    // dot has none.
    {"best_fit_to_a_letter_of_the_code_page", L"C:\\d\\\x0110\x013F.dsn", CASE_KEY, "DataSourceName", 64,
     "ok 12 C:\\d\\\\xD0?.dsn\\x00", nullptr},
    {"no_look_alike", L"C:\\d\\\x4E2D.dsn", CASE_KEY, "DataSourceName", 64, "ok 11 C:\\d\\?.dsn\\x00", nullptr},
};

void RegistryTable(void) {
    for (const RegistryRow& row : kRegistryRows) {
        SetupBegin();
        if (row.stored) SetupRegistryText("DataSourceName", row.stored);
        OsKey key = OsOpenMachineKey(row.key);
        if (!key) {
            Check("registry", row.name, "no key", row.expected, row.wine);
            continue;
        }
        char buffer[128];
        uint32_t size = row.capacity;
        int ok = OsQueryValue(key, row.value, row.capacity == 0 ? nullptr : buffer, &size);
        OsCloseKey(key);
        if (row.capacity == 0) {
            Check("registry", row.name, (ok ? "ok " : "fail ") + Number(size), row.expected, row.wine);
            continue;
        }
        std::string got = ok ? "ok " + Number(size) + " " + Escape(buffer, size) : "fail " + Number(size);
        Check("registry", row.name, got, row.expected, row.wine);
    }
}

// ---- DeleteFileA, MoveFileExA, CreateHardLinkA, CopyFileA, ---------------
// ---- GetFileAttributesA, CreateFileA ---------------------------------------

enum FileCall { Delete, Replace, Link, Copy, Exists, OpenExclusive };

struct FileRow {
    const char* name;
    const char* files;  // in the case folder: "a", "a!" read-only, "d\" a folder; ';' between
    FileCall call;
    const char* path;    // the call's path, or a move's source
    const char* target;  // a move's target
    const char* expected;  // "<result> | <the case folder afterwards>"
    const char* wine;
};

#define F CASE_FOLDER "\\"

const FileRow kFileRows[] = {
    {"delete", "a.dsn", Delete, F "a.dsn", nullptr, "1 | ", nullptr},
    {"delete_missing", "", Delete, F "a.dsn", nullptr, "0 | ", nullptr},
    {"delete_folder", "d\\", Delete, F "d", nullptr, "0 | d", nullptr},
    // "If the file is a read-only file, the function fails" (DeleteFile
    // remarks: ERROR_ACCESS_DENIED).
    {"delete_read_only", "a.dsn!", Delete, F "a.dsn", nullptr, "0 | a.dsn(ro)", nullptr},
    // Win32 paths lose the trailing dots and blanks of their last
    // component ("Naming Files, Paths, and Namespaces").
    {"delete_trailing_dot", "a.dsn", Delete, F "a.dsn.", nullptr, "1 | ", nullptr},
    {"delete_trailing_blank", "a.dsn", Delete, F "a.dsn ", nullptr, "1 | ", nullptr},
    {"delete_trailing_backslash", "a.dsn", Delete, F "a.dsn\\", nullptr, "0 | a.dsn", nullptr},
    {"delete_nul_device", "", Delete, F "NUL", nullptr, "0 | ", nullptr},
    {"exists", "a.dsn", Exists, F "a.dsn", nullptr, "1 | a.dsn", nullptr},
    {"exists_other_case", "a.dsn", Exists, F "A.DSN", nullptr, "1 | a.dsn", nullptr},
    {"exists_folder", "d\\", Exists, F "d", nullptr, "0 | d", nullptr},
    {"exists_read_only", "a.dsn!", Exists, F "a.dsn", nullptr, "1 | a.dsn(ro)", nullptr},
    {"exists_trailing_dot", "a.dsn", Exists, F "a.dsn.", nullptr, "1 | a.dsn", nullptr},
    {"exists_trailing_blank", "a.dsn", Exists, F "a.dsn ", nullptr, "1 | a.dsn", nullptr},
    {"exists_trailing_backslash", "a.dsn", Exists, F "a.dsn\\", nullptr, "0 | a.dsn", nullptr},
    // A device name names the device in every folder, with or without an
    // extension ("Naming Files, Paths, and Namespaces"); its attributes
    // are read as a file's (Wine; the reference does not say).
    {"exists_nul_device", "", Exists, F "NUL", nullptr, "1 | ", nullptr},
    {"exists_con_device", "", Exists, F "CON.dsn", nullptr, "1 | ", nullptr},
    {"replace", "a.dsn;b.dsn", Replace, F "a.dsn", F "b.dsn", "1 | b.dsn", nullptr},
    {"replace_onto_nothing", "a.dsn", Replace, F "a.dsn", F "b.dsn", "1 | b.dsn", nullptr},
    {"replace_missing", "", Replace, F "a.dsn", F "b.dsn", "0 | ", nullptr},
    {"replace_into_missing_folder", "a.dsn", Replace, F "a.dsn", F "x\\b.dsn", "0 | a.dsn", nullptr},
    // A rename that changes only the case gives the name the new case
    // (".NET: File path formats on Windows systems", case sensitivity);
    // Wine, on a case-sensitive Unix file system, keeps the old spelling.
    {"replace_only_case", "a.dsn", Replace, F "a.dsn", F "A.DSN", "1 | A.DSN", "1 | a.dsn"},
    {"replace_onto_own_name", "a.dsn", Replace, F "a.dsn", F "a.dsn", "1 | a.dsn", nullptr},
    {"replace_to_trailing_dot", "a.dsn", Replace, F "a.dsn", F "b.dsn.", "1 | b.dsn", nullptr},
    {"replace_to_trailing_blank", "a.dsn", Replace, F "a.dsn", F "b.dsn ", "1 | b.dsn", nullptr},
    {"replace_from_trailing_dot", "a.dsn", Replace, F "a.dsn.", F "b.dsn", "1 | b.dsn", nullptr},
    {"replace_to_con_device", "a.dsn", Replace, F "a.dsn", F "CON", "0 | a.dsn", nullptr},
    {"replace_to_nul_device", "a.dsn", Replace, F "a.dsn", F "NUL", "0 | a.dsn", nullptr},
    // A target that differs from the source only by a trailing dot is the
    // source's own name: the file keeps its name.
    {"replace_onto_own_name_with_trailing_dot", "a.dsn", Replace, F "a.dsn", F "a.dsn.", "1 | a.dsn", nullptr},
    {"replace_to_trailing_backslash", "a.dsn;b.dsn", Replace, F "a.dsn", F "b.dsn\\", "0 | a.dsn b.dsn", nullptr},
    {"link", "a.dsn", Link, F "a.dsn", F "b.dsn", "1 | a.dsn b.dsn", nullptr},
    {"link_to_trailing_backslash", "a.dsn", Link, F "a.dsn", F "b.dsn\\", "0 | a.dsn", nullptr},
    {"copy", "a.dsn", Copy, F "a.dsn", F "b.dsn", "1 | a.dsn b.dsn", nullptr},
    {"copy_to_trailing_backslash", "a.dsn", Copy, F "a.dsn", F "b.dsn\\", "0 | a.dsn", nullptr},
    // The swap's second name is never made over a file or folder already
    // there, and its replace refuses a folder.
    {"link_onto_file", "a.dsn;b.dsn", Link, F "a.dsn", F "b.dsn", "0 | a.dsn b.dsn", nullptr},
    {"link_onto_folder", "a.dsn;d\\", Link, F "a.dsn", F "d", "0 | a.dsn d", nullptr},
    {"copy_onto_file", "a.dsn;b.dsn", Copy, F "a.dsn", F "b.dsn", "0 | a.dsn b.dsn", nullptr},
    {"copy_onto_folder", "a.dsn;d\\", Copy, F "a.dsn", F "d", "0 | a.dsn d", nullptr},
    {"replace_onto_folder", "a.dsn;d\\", Replace, F "a.dsn", F "d", "0 | a.dsn d", nullptr},
    {"open", "a.dsn", OpenExclusive, F "a.dsn", nullptr, "1 | a.dsn", nullptr},
    {"open_read_only", "a.dsn!", OpenExclusive, F "a.dsn", nullptr, "1 | a.dsn(ro)", nullptr},
    {"open_nul_device", "", OpenExclusive, F "NUL", nullptr, "1 | ", nullptr},
    {"open_folder", "d\\", OpenExclusive, F "d", nullptr, "0 | d", nullptr},
    {"open_trailing_dot", "a.dsn", OpenExclusive, F "a.dsn.", nullptr, "1 | a.dsn", nullptr},
};

void MakeFiles(const char* list) {
    std::string rest = list;
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string entry = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        std::string path = std::string(F) + entry;
        if (entry.back() == '\\') {
            path.pop_back();
            SetupFolder(path.c_str());
        } else if (entry.back() == '!') {
            path.pop_back();
            SetupFile(path.c_str(), "x");
            SetupReadOnly(path.c_str());
        } else {
            SetupFile(path.c_str(), "x");
        }
    }
}

void FileTable(void) {
    for (const FileRow& row : kFileRows) {
        SetupBegin();
        MakeFiles(row.files);
        int result = 0;
        switch (row.call) {
        case Delete: result = OsDeleteFile(row.path); break;
        case Replace: result = OsMoveFileReplacing(row.path, row.target); break;
        case Link: result = OsLinkFile(row.path, row.target); break;
        case Copy: result = OsCopyFile(row.path, row.target); break;
        case Exists: result = OsFileExists(row.path); break;
        case OpenExclusive: {
            OsFile file = OsOpenFileExclusive(row.path);
            result = file != nullptr;
            if (file) OsCloseFile(file);
            break;
        }
        }
        Check("files", row.name, Number(result) + " | " + ListFolder(CASE_FOLDER), row.expected, row.wine);
    }
}

// ---- Files held open: by this process's exclusive handle, by another -----
// ---- process without delete sharing and with it ----------------------------

// Who holds the case's file open while the calls run: this process through
// OsOpenFileExclusive (no sharing), another process that reads it sharing
// read access only, or one that shares read, write and delete access.
enum Holder { OwnExclusive, SharesRead, SharesDelete };

enum HeldCall { HeldNone, HeldDelete, HeldReplace, HeldLink, HeldCopy, HeldExists, HeldOpen,
                HeldAppend, HeldCreate, HeldProfile };

struct HeldStep {
    HeldCall call;
    const char* path;
    const char* target;
};

struct HeldRow {
    const char* name;
    const char* files;  // as in the file table; every file holds "[ODBC]\r\nDBQ=v\r\n"
    Holder holder;
    const char* held;   // the file held open
    HeldStep first;
    HeldStep second;    // HeldNone: only one call
    // "<result>[ e<error>][; <second>] | <folder while held> | <folder once the holder closed>"
    const char* expected;
    const char* wine;
};

const HeldRow kHeldRows[] = {
    // The utility's own exclusive handle (no sharing) keeps the file from
    // being deleted, renamed or replaced: "If an application attempts to
    // delete a file that has other handles open for normal I/O or as a
    // memory-mapped file, the function fails with ERROR_SHARING_VIOLATION"
    // (DeleteFile); a rename needs delete access to the source, which no
    // other open without FILE_SHARE_DELETE allows (CreateFile, sharing).
    {"own_delete", "a.dsn", OwnExclusive, F "a.dsn", {HeldDelete, F "a.dsn", nullptr}, {HeldNone, nullptr, nullptr},
     "0 e32 | a.dsn | a.dsn", nullptr},
    {"own_replace_source", "a.dsn;b.dsn", OwnExclusive, F "a.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    // MoveFileEx replaces no file that is open, whatever it shares: access
    // denied (Wine; the reference does not say).
    {"own_replace_target", "a.dsn;b.dsn", OwnExclusive, F "b.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "0 e5 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    // A hard link opens the file for its attributes only, which sharing
    // does not govern; a copy reads it, which a handle without read sharing
    // refuses, and so does GetPrivateProfileString's open, which then gives
    // the fallback.
    {"own_link", "a.dsn", OwnExclusive, F "a.dsn", {HeldLink, F "a.dsn", F "b.dsn"}, {HeldNone, nullptr, nullptr},
     "1 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"own_copy", "a.dsn", OwnExclusive, F "a.dsn", {HeldCopy, F "a.dsn", F "b.dsn"}, {HeldNone, nullptr, nullptr},
     "0 e32 | a.dsn | a.dsn", nullptr},
    {"own_profile", "a.dsn", OwnExclusive, F "a.dsn", {HeldProfile, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 dflt | a.dsn | a.dsn", nullptr},
    {"own_delete_other_name", "a.dsn", OwnExclusive, F "a.dsn", {HeldLink, F "a.dsn", F "b.dsn"},
     {HeldDelete, F "b.dsn", nullptr}, "1; 0 e32 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    // Another process reads the file, sharing read access only.
    {"shares_read_delete", "a.dsn", SharesRead, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_read_replace_source", "a.dsn;b.dsn", SharesRead, F "a.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_read_replace_target", "a.dsn;b.dsn", SharesRead, F "b.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "0 e5 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_read_link", "a.dsn", SharesRead, F "a.dsn", {HeldLink, F "a.dsn", F "b.dsn"}, {HeldNone, nullptr, nullptr},
     "1 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_read_copy", "a.dsn", SharesRead, F "a.dsn", {HeldCopy, F "a.dsn", F "b.dsn"}, {HeldNone, nullptr, nullptr},
     "1 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_read_exists", "a.dsn", SharesRead, F "a.dsn", {HeldExists, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "1 | a.dsn | a.dsn", nullptr},
    {"shares_read_open", "a.dsn", SharesRead, F "a.dsn", {HeldOpen, F "a.dsn", nullptr}, {HeldNone, nullptr, nullptr},
     "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_read_append", "a.dsn", SharesRead, F "a.dsn", {HeldAppend, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_read_create", "a.dsn", SharesRead, F "a.dsn", {HeldCreate, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_read_profile", "a.dsn", SharesRead, F "a.dsn", {HeldProfile, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "1 v | a.dsn | a.dsn", nullptr},
    // Another process shares read, write and delete access. "The DeleteFile
    // function marks a file for deletion on close. Therefore, the file
    // deletion does not occur until the last handle to the file is closed.
    // Subsequent calls to CreateFile to open the file fail with
    // ERROR_ACCESS_DENIED" (DeleteFile); "If a file cannot be deleted, its
    // name cannot be reused" (Closing and Deleting Files). Wine deletes
    // the name at the last close too, but keeps the file usable until then.
    {"shares_delete_delete", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "1 | a.dsn | ", nullptr},
    {"shares_delete_delete_then_exists", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldExists, F "a.dsn", nullptr}, "1; 0 e5 | a.dsn | ", "1; 1 | a.dsn | "},
    {"shares_delete_delete_then_open", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldOpen, F "a.dsn", nullptr}, "1; 0 e5 | a.dsn | ", "1; 0 e32 | a.dsn | "},
    {"shares_delete_delete_then_delete", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldDelete, F "a.dsn", nullptr}, "1; 0 e5 | a.dsn | ", "1; 1 | a.dsn | "},
    {"shares_delete_delete_then_replace_onto", "a.dsn;b.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldReplace, F "b.dsn", F "a.dsn"}, "1; 0 e5 | a.dsn b.dsn | b.dsn", nullptr},
    {"shares_delete_delete_then_replace_away", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldReplace, F "a.dsn", F "b.dsn"}, "1; 0 e5 | a.dsn | ", "1; 1 | b.dsn | b.dsn"},
    {"shares_delete_delete_then_create", "a.dsn", SharesDelete, F "a.dsn", {HeldDelete, F "a.dsn", nullptr},
     {HeldCreate, F "a.dsn", nullptr}, "1; 0 e5 | a.dsn | ", "1; 0 e32 | a.dsn | "},
    {"shares_delete_replace_source", "a.dsn;b.dsn", SharesDelete, F "a.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "1 | b.dsn | b.dsn", nullptr},
    {"shares_delete_replace_source_then_open", "a.dsn", SharesDelete, F "a.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldOpen, F "b.dsn", nullptr}, "1; 0 e32 | b.dsn | b.dsn", nullptr},
    {"shares_delete_replace_target", "a.dsn;b.dsn", SharesDelete, F "b.dsn", {HeldReplace, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "0 e5 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_delete_link", "a.dsn", SharesDelete, F "a.dsn", {HeldLink, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "1 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_delete_copy", "a.dsn", SharesDelete, F "a.dsn", {HeldCopy, F "a.dsn", F "b.dsn"},
     {HeldNone, nullptr, nullptr}, "1 | a.dsn b.dsn | a.dsn b.dsn", nullptr},
    {"shares_delete_open", "a.dsn", SharesDelete, F "a.dsn", {HeldOpen, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_delete_append", "a.dsn", SharesDelete, F "a.dsn", {HeldAppend, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "1 | a.dsn | a.dsn", nullptr},
    {"shares_delete_create", "a.dsn", SharesDelete, F "a.dsn", {HeldCreate, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "0 e32 | a.dsn | a.dsn", nullptr},
    {"shares_delete_profile", "a.dsn", SharesDelete, F "a.dsn", {HeldProfile, F "a.dsn", nullptr},
     {HeldNone, nullptr, nullptr}, "1 v | a.dsn | a.dsn", nullptr},
};

const char kHeldFileText[] = "[ODBC]\r\nDBQ=v\r\n";

// One call: its result, and the error it left when it failed.
std::string HeldCallResult(const HeldStep& step) {
    int result = 0;
    std::string extra;
    switch (step.call) {
    case HeldNone: return "";
    case HeldDelete: result = OsDeleteFile(step.path); break;
    case HeldReplace: result = OsMoveFileReplacing(step.path, step.target); break;
    case HeldLink: result = OsLinkFile(step.path, step.target); break;
    case HeldCopy: result = OsCopyFile(step.path, step.target); break;
    case HeldExists: result = OsFileExists(step.path); break;
    case HeldOpen:
    case HeldAppend:
    case HeldCreate: {
        OsFile file = step.call == HeldOpen     ? OsOpenFileExclusive(step.path)
                      : step.call == HeldAppend ? OsOpenForAppend(step.path)
                                                : OsCreateFile(step.path);
        result = file != nullptr;
        if (file) OsCloseFile(file);
        break;
    }
    case HeldProfile: {
        char value[16] = "";
        result = OsReadProfileString("ODBC", "DBQ", "dflt", value, sizeof value, step.path) > 0 &&
                 strcmp(value, "dflt") != 0;
        extra = std::string(" ") + value;
        break;
    }
    }
    if (!result && step.call != HeldProfile) extra = " e" + Number(OsLastError());
    return Number(result) + extra;
}

void HeldTable(void) {
    for (const HeldRow& row : kHeldRows) {
        SetupBegin();
        std::string rest = row.files;
        while (!rest.empty()) {
            size_t end = rest.find(';');
            SetupFile((std::string(F) + rest.substr(0, end)).c_str(), kHeldFileText);
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
        }
        OsFile own = nullptr;
        if (row.holder == OwnExclusive)
            own = OsOpenFileExclusive(row.held);
        else
            SetupHolder(row.held, row.holder == SharesDelete);
        std::string got = HeldCallResult(row.first);
        if (row.second.call != HeldNone) got += "; " + HeldCallResult(row.second);
        got += " | " + ListFolder(CASE_FOLDER);
        if (own) OsCloseFile(own);
        SetupReleaseHolders();
        // The name a deletion left pending goes with the last handle; the
        // sandbox lets it go at its next file call.
        OsFileExists(F "none.dsn");
        got += " | " + ListFolder(CASE_FOLDER);
        Check("held", row.name, got, row.expected, row.wine);
    }
}

// ---- The rollback journal's file: CreateFileA with CREATE_NEW and ---------
// ---- OPEN_EXISTING for reading and writing, no sharing; FlushFileBuffers, --
// ---- SetFilePointer and SetEndOfFile ---------------------------------------

// A failed call's result with the error it left: "0 e<error>".
std::string Failed(void) { return "0 e" + Number(OsLastError()); }

// The file's bytes, read through a handle of its own; "(unread)" when it
// cannot be opened.
std::string FileBytes(const char* path) {
    OsFile file = OsOpenFileExclusive(path);
    if (!file) return "(unread)";
    std::string bytes;
    char buffer[64];
    uint32_t got = 0;
    while (OsReadFile(file, buffer, sizeof buffer, &got) && got > 0) bytes.append(buffer, got);
    OsCloseFile(file);
    return Escape(bytes);
}

std::string Opened(OsFile file) { return file ? "1" : Failed(); }

std::string Written(OsFile file, const char* bytes) {
    return OsWriteFile(file, bytes, static_cast<uint32_t>(strlen(bytes))) ? "1" : Failed();
}

std::string CreateNew(void) {
    OsFile file = OsCreateNewFile(F "j");
    std::string got = Opened(file);
    if (!file) return got;
    uint32_t size = 99;
    got += OsFileSize(file, &size) ? " size " + Number(size) : " no size";
    OsCloseFile(file);
    return got;
}

std::string OpenForUpdate(void) {
    OsFile file = OsOpenFileForUpdate(F "j");
    std::string got = Opened(file);
    if (file) OsCloseFile(file);
    return got;
}

// While this process holds the file through one handle without sharing,
// every further open is refused, whoever asks, and so is its deletion;
// a new file of its name is refused because the name is taken. The held
// file holds a profile value, so that a reader who got in would read it
// (GetPrivateProfileString gives the fallback when its open fails).
std::string SecondOpensWhileHeld(OsFile held) {
    if (!held) return "not held " + Failed();
    std::string got = Written(held, kHeldFileText) + "; ";
    char value[16] = "";
    OsReadProfileString("ODBC", "DBQ", "dflt", value, sizeof value, F "j");
    got += std::string(value) + "; ";
    OsFile again = OsOpenFileForUpdate(F "j");
    got += Opened(again);
    if (again) OsCloseFile(again);
    OsFile exclusive = OsOpenFileExclusive(F "j");
    got += "; " + Opened(exclusive);
    if (exclusive) OsCloseFile(exclusive);
    OsFile created = OsCreateNewFile(F "j");
    got += "; " + Opened(created);
    if (created) OsCloseFile(created);
    got += "; " + (OsDeleteFile(F "j") ? std::string("1") : Failed());
    OsCloseFile(held);
    return got;
}

std::string HeldByUpdate(void) { return SecondOpensWhileHeld(OsOpenFileForUpdate(F "j")); }
std::string HeldByCreateNew(void) { return SecondOpensWhileHeld(OsCreateNewFile(F "j")); }

// Once its handle is closed, the file opens again.
std::string OpensOnceClosed(void) {
    OsFile file = OsCreateNewFile(F "j");
    if (!file) return Failed();
    std::string got = Written(file, "rec");
    got += OsCloseFile(file) ? " 1" : " 0";
    got += " " + OpenForUpdate();
    return got + " " + FileBytes(F "j");
}

// Reads start at the file's start; a write goes where the reads left off.
std::string ReadThenWrite(void) {
    OsFile file = OsOpenFileForUpdate(F "j");
    if (!file) return Failed();
    char buffer[4] = {};
    uint32_t got = 0;
    std::string result = OsReadFile(file, buffer, 3, &got) ? Escape(buffer, got) : Failed();
    result += " " + Written(file, "XY");
    OsCloseFile(file);
    return result + " " + FileBytes(F "j");
}

// Bytes written and flushed, then read back through another handle.
std::string WriteFlushRead(void) {
    OsFile file = OsCreateNewFile(F "j");
    if (!file) return Failed();
    std::string got = Written(file, "rec1");
    got += OsFlushFile(file) ? " 1" : " " + Failed();
    OsCloseFile(file);
    return got + " " + FileBytes(F "j");
}

std::string TruncateThenWrite(uint32_t size) {
    OsFile file = OsOpenFileForUpdate(F "j");
    if (!file) return Failed();
    std::string got = OsTruncateFile(file, size) ? "1" : Failed();
    uint32_t length = 99;
    got += OsFileSize(file, &length) ? " size " + Number(length) : " no size";
    got += " " + Written(file, "xyz");
    got += OsFlushFile(file) ? " 1" : " " + Failed();
    OsCloseFile(file);
    return got + " " + FileBytes(F "j");
}

std::string TruncateToTwoThenWrite(void) { return TruncateThenWrite(2); }
std::string TruncateToZeroThenWrite(void) { return TruncateThenWrite(0); }

// A cut after a read: the write goes to the new end, not where the read
// left off.
std::string ReadThenTruncate(void) {
    OsFile file = OsOpenFileForUpdate(F "j");
    if (!file) return Failed();
    char buffer[8];
    uint32_t got = 0;
    std::string result = OsReadFile(file, buffer, 5, &got) ? Number(got) : Failed();
    result += " " + (OsTruncateFile(file, 1) ? std::string("1") : Failed());
    result += " " + Written(file, "z");
    OsCloseFile(file);
    return result + " " + FileBytes(F "j");
}

struct JournalFileRow {
    const char* name;
    const char* files;  // as the file table's, each holding "abcdef"
    std::string (*run)(void);
    const char* expected;  // "<results> | <the case folder afterwards>"
    const char* wine;
};

const JournalFileRow kJournalFileRows[] = {
    {"create_new", "", CreateNew, "1 size 0 | j", nullptr},
    // CREATE_NEW: "If the specified file exists, the function fails and the
    // last-error code is set to ERROR_FILE_EXISTS (80)" (CreateFile); a
    // folder's name or a read-only file's is taken as well.
    {"create_new_onto_file", "j", CreateNew, "0 e80 | j", nullptr},
    {"create_new_onto_read_only", "j!", CreateNew, "0 e80 | j(ro)", nullptr},
    {"create_new_onto_folder", "j\\", CreateNew, "0 e80 | j", nullptr},
    {"open_for_update", "j", OpenForUpdate, "1 | j", nullptr},
    {"open_for_update_missing", "", OpenForUpdate, "0 e2 | ", nullptr},
    // Write access to a read-only file is denied ("Applications can read the
    // file, but cannot write to it or delete it", FILE_ATTRIBUTE_READONLY,
    // File Attribute Constants); Wine, whose read-only attribute is the Unix
    // mode, opens it for a user the mode does not bind (as it replaces one).
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS.
    {"open_for_update_read_only", "j!", OpenForUpdate, "0 e5 | j(ro)", "1 | j(ro)"},
    {"open_for_update_folder", "j\\", OpenForUpdate, "0 e5 | j", nullptr},
    {"held_by_own_update_handle", "j", HeldByUpdate, "1; dflt; 0 e32; 0 e32; 0 e80; 0 e32 | j", nullptr},
    {"held_by_own_new_file_handle", "", HeldByCreateNew, "1; dflt; 0 e32; 0 e32; 0 e80; 0 e32 | j", nullptr},
    {"opens_once_closed", "", OpensOnceClosed, "1 1 1 rec | j", nullptr},
    {"read_from_start_then_write", "j", ReadThenWrite, "abc 1 abcXYf | j", nullptr},
    {"write_flush_read", "", WriteFlushRead, "1 1 rec1 | j", nullptr},
    {"truncate_then_write", "j", TruncateToTwoThenWrite, "1 size 2 1 1 abxyz | j", nullptr},
    {"truncate_to_zero_then_write", "j", TruncateToZeroThenWrite, "1 size 0 1 1 xyz | j", nullptr},
    {"read_then_truncate_then_write", "j", ReadThenTruncate, "5 1 1 az | j", nullptr},
};

void JournalFileTable(void) {
    for (const JournalFileRow& row : kJournalFileRows) {
        SetupBegin();
        MakeFiles(row.files);
        // MakeFiles writes "x": these rows read and cut a longer file.
        std::string rest = row.files;
        if (rest == "j") SetupFile(F "j", "abcdef");
        std::string got = row.run();
        Check("journal_file", row.name, got + " | " + ListFolder(CASE_FOLDER), row.expected, row.wine);
    }
}

// ---- GetFileAttributesA and SetFileAttributesA -----------------------------

// The read-only attribute, which the DSN swap takes away and gives back:
// a hard link's names share it ("Hard Links and Junctions": the attributes
// are the file's), a file held open by this process without sharing still
// takes it (share modes govern no attribute access), and the replace that
// Windows refuses onto a read-only file goes once the attribute is gone.
enum AttributeCall {
    ReadAttributes,
    ClearReadOnly,
    SetReadOnly,
    LinkThenClear,
    HeldThenClear,
    ReplaceOnto,
    ClearThenReplace
};

struct AttributeRow {
    const char* name;
    const char* files;  // as the file table's
    AttributeCall call;
    const char* path;
    const char* expected;  // "<result> <read-only bit or attributes> | <the case folder afterwards>"
    const char* wine;
};

const AttributeRow kAttributeRows[] = {
    {"attributes_plain", "a.dsn", ReadAttributes, F "a.dsn", "1 0 | a.dsn", nullptr},
    {"attributes_read_only", "a.dsn!", ReadAttributes, F "a.dsn", "1 1 | a.dsn(ro)", nullptr},
    {"attributes_folder", "d\\", ReadAttributes, F "d", "1 folder | d", nullptr},
    {"attributes_missing", "", ReadAttributes, F "a.dsn", "0 | ", nullptr},
    {"clear_read_only", "a.dsn!", ClearReadOnly, F "a.dsn", "1 | a.dsn", nullptr},
    {"set_read_only", "a.dsn", SetReadOnly, F "a.dsn", "1 | a.dsn(ro)", nullptr},
    {"set_read_only_missing", "", SetReadOnly, F "a.dsn", "0 | ", nullptr},
    {"clear_read_only_of_a_link", "a.dsn!", LinkThenClear, F "a.dsn", "1 | a.dsn b.dsn", nullptr},
    {"clear_read_only_while_held_open", "a.dsn!", HeldThenClear, F "a.dsn", "1 | a.dsn", nullptr},
    // Windows refuses to replace a read-only file (ERROR_ACCESS_DENIED), as
    // it refuses to delete one; Wine replaces it. A read-only source moves,
    // keeping the attribute.
    {"replace_onto_read_only", "a.dsn;b.dsn!", ReplaceOnto, F "b.dsn", "0 | a.dsn b.dsn(ro)", "1 | b.dsn"},
    {"replace_read_only_source", "a.dsn!;b.dsn", ReplaceOnto, F "b.dsn", "1 | b.dsn(ro)", nullptr},
    {"replace_once_read_only_cleared", "a.dsn;b.dsn!", ClearThenReplace, F "b.dsn", "1 | b.dsn", nullptr},
};

std::string AttributesText(const char* path) {
    uint32_t attributes = 0;
    if (!OsFileAttributes(path, &attributes)) return "0";
    if (attributes & OS_FILE_ATTRIBUTE_DIRECTORY) return "1 folder";
    return std::string("1 ") + ((attributes & OS_FILE_ATTRIBUTE_READONLY) ? "1" : "0");
}

// The path's attributes with the read-only bit as wanted.
int GiveReadOnly(const char* path, int readOnly) {
    uint32_t attributes = 0;
    if (!OsFileAttributes(path, &attributes)) return OsSetFileAttributes(path, OS_FILE_ATTRIBUTE_NORMAL);
    attributes &= OS_FILE_ATTRIBUTES_SETTABLE & ~(OS_FILE_ATTRIBUTE_READONLY | OS_FILE_ATTRIBUTE_NORMAL);
    if (readOnly) attributes |= OS_FILE_ATTRIBUTE_READONLY;
    return OsSetFileAttributes(path, attributes ? attributes : OS_FILE_ATTRIBUTE_NORMAL);
}

void AttributeTable(void) {
    for (const AttributeRow& row : kAttributeRows) {
        SetupBegin();
        MakeFiles(row.files);
        std::string result;
        switch (row.call) {
        case ReadAttributes: result = AttributesText(row.path); break;
        case ClearReadOnly: result = Number(GiveReadOnly(row.path, 0)); break;
        case SetReadOnly: result = Number(GiveReadOnly(row.path, 1)); break;
        case LinkThenClear:
            // Cleared through the link, gone from the file's first name too.
            result = Number(OsLinkFile(row.path, F "b.dsn") && GiveReadOnly(F "b.dsn", 0));
            break;
        case HeldThenClear: {
            OsFile held = OsOpenFileExclusive(row.path);
            result = Number(held != nullptr && GiveReadOnly(row.path, 0));
            if (held) OsCloseFile(held);
            break;
        }
        case ReplaceOnto: result = Number(OsMoveFileReplacing(F "a.dsn", row.path)); break;
        case ClearThenReplace:
            result = Number(GiveReadOnly(row.path, 0) && OsMoveFileReplacing(F "a.dsn", row.path));
            break;
        }
        Check("attributes", row.name, result + " | " + ListFolder(CASE_FOLDER), row.expected, row.wine);
    }
}

// ---- WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS) ---------------------

struct AnsiRow {
    const char* name;
    const wchar_t* text;
    size_t capacity;
    const char* expected;  // "<result> <bytes>"
};

const AnsiRow kAnsiRows[] = {
    {"ascii", L"abc", 16, "1 abc"},
    {"latin", L"\x00F6\x00E4", 16, "1 \\xF6\\xE4"},
    {"euro_sign", L"\x20AC", 16, "1 \\x80"},
    // WC_NO_BEST_FIT_CHARS: ő would become o; with the default-character
    // check it is a failure instead.
    {"no_best_fit", L"\x0151", 16, "0 "},
    {"not_in_code_page", L"a\x4E2D", 16, "0 "},
    // The five bytes 1252 leaves unassigned stand for the C1 controls of
    // the same number.
    {"c1_control", L"\x0081", 16, "1 \\x81"},
    {"fills_capacity", L"abc", 4, "1 abc"},
    {"one_byte_short", L"abc", 3, "0 "},
};

void AnsiTable(void) {
    for (const AnsiRow& row : kAnsiRows) {
        char target[32];
        memset(target, '#', sizeof target);
        int result = OsWideToAnsi(row.text, target, row.capacity);
        Check("wide_to_ansi", row.name, Number(result) + " " + Escape(target, strnlen(target, sizeof target)),
              row.expected, nullptr);
    }
}

// ---- Console output, redirected to a file ----------------------------------

// The OEM code page is 437 on the Wine machine (and on US Windows): ö is
// 94; line ends are CR LF, as the C runtime's text mode writes them.
const wchar_t* consoleWide;
const char* consoleNarrow;
void WriteWide(void) { OsWriteConsoleWide(consoleWide, wcslen(consoleWide)); }
void WriteNarrow(void) { OsWriteConsoleNarrow(consoleNarrow, strlen(consoleNarrow)); }

struct ConsoleRow {
    const char* name;
    const wchar_t* wide;
    const char* narrow;
    const char* expected;
};

const ConsoleRow kConsoleRows[] = {
    {"wide_line_ends", L"a\nb\n", nullptr, "a\\x0D\\x0Ab\\x0D\\x0A"},
    {"narrow_line_ends", nullptr, "a\nb\n", "a\\x0D\\x0Ab\\x0D\\x0A"},
    {"wide_oem_code_page", L"\x00F6\x00E9\x2500", nullptr, "\\x94\\x82\\xC4"},
    {"wide_not_in_oem_code_page", L"\x4E2D", nullptr, "?"},
    {"narrow_bytes_as_given", nullptr, "\xF6", "\\xF6"},
    // A character beyond the Basic Multilingual Plane: a surrogate pair in
    // Windows' UTF-16 (one wchar_t on Linux), each half of which the
    // conversion turns into '?' (Wine; the reference does not say).
    {"wide_beyond_the_plane", L"a\U0001F600b", nullptr, "a??b"},
    {"narrow_cr_lf_doubles_cr", nullptr, "a\r\n", "a\\x0D\\x0D\\x0A"},
    // WriteWideToFile converts without WC_NO_BEST_FIT_CHARS, so a letter
    // 437 lacks becomes its look-alike (WideCharToMultiByte, "best fit").
    {"wide_best_fit_latin_extended", L"\x0142\x0150\x0100\x017E", nullptr, "lOAz"},
    {"wide_best_fit_latin_1", L"\x00C3\x00F5\x00CA\x00FD", nullptr, "AoEy"},
    // D with stroke: its look-alike Eth, which 437 lacks, then D; L with
    // middle dot has none.
    {"wide_best_fit_twice", L"\x0110\x013F", nullptr, "D?"},
    {"wide_no_best_fit", L"\x20AC\x0149", nullptr, "??"},
};

void ConsoleTable(void) {
    for (const ConsoleRow& row : kConsoleRows) {
        SetupBegin();
        consoleWide = row.wide;
        consoleNarrow = row.narrow;
        std::string bytes = CaptureRedirectedOutput(row.wide ? WriteWide : WriteNarrow);
        Check("console", row.name, Escape(bytes), row.expected, nullptr);
    }
}

// ---- CreateProcessA, the wait and GetExitCodeProcess -----------------------

struct ProcessRow {
    const char* name;
    const char* program;  // where the child is installed
    const char* path;     // added to PATH, or null
    const char* line;
    const char* expected;  // "1 <exit code>" or "0"
    const char* wine;
};

const ProcessRow kProcessRows[] = {
    {"exit_code", F "bin\\child.exe", nullptr, F "bin\\child.exe 7", "1 7", nullptr},
    {"exit_code_zero", F "bin\\child.exe", nullptr, F "bin\\child.exe", "1 0", nullptr},
    // GetExitCodeProcess reports the whole 32-bit code the process ended
    // with (ExitProcess's uExitCode).
    {"exit_code_256", F "bin\\child.exe", nullptr, F "bin\\child.exe 256", "1 256", nullptr},
    {"exit_code_minus_one", F "bin\\child.exe", nullptr, F "bin\\child.exe 0xFFFFFFFF", "1 4294967295", nullptr},
    {"exit_code_ntstatus", F "bin\\child.exe", nullptr, F "bin\\child.exe 0xC0000135", "1 3221225781", nullptr},
    {"extension_appended", F "bin\\child.exe", nullptr, F "bin\\child 5", "1 5", nullptr},
    {"quoted_program", F "bin dir\\child.exe", nullptr, "\"" F "bin dir\\child.exe\" 4", "1 4", nullptr},
    // "the first white space-delimited token of the command line specifies
    // the module name" (CreateProcess): a line that starts with blanks
    // names none, and the call fails (Wine; the reference does not say).
    // An unquoted path with blanks is tried piece by piece, "c:\program.exe"
    // first, then "c:\program files\sub.exe", ... (CreateProcess,
    // lpApplicationName); the child's C runtime still splits the whole
    // line, so its first argument is "dir\child.exe" and it exits 0.
    // Wine puts quotes around the program it found in the line it hands
    // the child, whose first argument then is 4.
    {"unquoted_path_with_blank", F "bin dir\\child.exe", nullptr, F "bin dir\\child.exe 4", "1 0", "1 4"},
    {"unquoted_path_shorter_program_first", F "bin.exe", nullptr, F "bin dir\\child.exe 4", "1 0", nullptr},
    {"trailing_dot_means_no_extension", F "bin\\child.exe", nullptr, F "bin\\child. 5", "0", nullptr},
    // The search takes a PATH entry as it stands, blanks and all (Wine;
    // the reference does not say).
    {"path_entry_with_blanks_around", F "bin\\child.exe", " " F "bin ", "child 6", "0", nullptr},
    {"path_entry_with_leading_blank", F "bin\\child.exe", " " F "bin", "child 6", "0", nullptr},
    {"path_entry_with_trailing_blank", F "bin\\child.exe", F "bin ", "child 6", "0", nullptr},
    {"leading_blanks", F "bin\\child.exe", nullptr, "  " F "bin\\child.exe 3", "0", nullptr},
    {"missing_program", F "bin\\child.exe", nullptr, F "bin\\other.exe 1", "0", nullptr},
    {"found_on_path", F "bin\\child.exe", F "bin", "child.exe 6", "1 6", nullptr},
    {"bare_name_on_path", F "bin\\child.exe", F "bin", "child 6", "1 6", nullptr},
    {"path_entry_with_blank", F "bin dir\\child.exe", F "bin dir", "child 8", "1 8", nullptr},
    // The search takes a PATH entry as it stands: quotes (which cmd.exe
    // strips) make it name no folder (Wine; the reference does not say).
    {"quoted_path_entry", F "bin dir\\child.exe", "\"" F "bin dir\"", "child 9", "0", nullptr},
    {"not_on_path", F "bin\\child.exe", nullptr, "child 6", "0", nullptr},
};

void ProcessTable(void) {
    for (const ProcessRow& row : kProcessRows) {
        SetupBegin();
        SetupChildProgram(row.program);
        if (row.path) SetupSearchPath(row.path);
        char line[512];
        snprintf(line, sizeof line, "%s", row.line);
        uint32_t code = 0xDEADBEEF;
        int ran = OsRunAndWait(line, 0, nullptr, &code);
        Check("processes", row.name, ran ? "1 " + Number(code) : "0", row.expected, row.wine);
    }
}

// ---- CREATE_SUSPENDED and the started callback; OpenProcess, --------------
// ---- GetProcessTimes and the wait for a process by id and creation time ---

// What the callback saw, and what it answers.
struct StartedSeen {
    int calls;
    uint32_t processId;
    uint64_t creationTime;
    int childHadRun;  // the child's mark file was there when the callback ran
    int answer;
};
StartedSeen seen;

#define CHILD_MARK CASE_FOLDER "\\ran"

int Started(uint32_t processId, uint64_t creationTime) {
    ++seen.calls;
    seen.processId = processId;
    seen.creationTime = creationTime;
    // A child that ran before the callback would have made its mark within
    // this time; a suspended one cannot.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    seen.childHadRun = OsFileExists(CHILD_MARK);
    return seen.answer;
}

struct StartedRow {
    const char* name;
    int answer;
    // "<result> [<exit code>] | <callbacks> <pid given> <time given> <child had run> | <child ran at all>
    //  | <wait for it afterwards>"
    const char* expected;
};

const StartedRow kStartedRows[] = {
    // The child is handed over before its first instruction, then runs.
    {"started_accepts", 1, "1 7 | 1 1 1 0 | 1 | 1"},
    // Refused: ended unrun (TerminateProcess), the call fails; the child
    // has ended when the call returns.
    {"started_refuses", 0, "0 | 1 1 1 0 | 0 | 1"},
};

void StartedTable(void) {
    for (const StartedRow& row : kStartedRows) {
        SetupBegin();
        SetupChildProgram(F "bin\\child.exe");
        char line[512];
        snprintf(line, sizeof line, "%s", F "bin\\child.exe 7 /mark " CHILD_MARK);
        seen = StartedSeen{0, 0, 0, 0, row.answer};
        uint32_t code = 0xDEADBEEF;
        int ran = OsRunAndWait(line, 0, Started, &code);
        std::string got = ran ? "1 " + Number(code) : "0";
        got += " | " + Number(seen.calls) + " " + Number(seen.processId != 0) + " " +
               Number(seen.creationTime != 0) + " " + Number(seen.childHadRun);
        got += " | " + Number(OsFileExists(CHILD_MARK));
        got += " | " + (seen.calls ? Number(OsWaitForProcessEnd(seen.processId, seen.creationTime)) : "-");
        Check("started", row.name, got, row.expected, nullptr);
    }
    // Without a callback the child runs as before.
    SetupBegin();
    SetupChildProgram(F "bin\\child.exe");
    char line[512];
    snprintf(line, sizeof line, "%s", F "bin\\child.exe 5 /mark " CHILD_MARK);
    uint32_t code = 0xDEADBEEF;
    int ran = OsRunAndWait(line, 0, nullptr, &code);
    Check("started", "no_callback", (ran ? "1 " + Number(code) : "0") + " | " + Number(OsFileExists(CHILD_MARK)),
          "1 5 | 1", nullptr);
}

void WaitTable(void) {
    SetupBegin();
    // An id no process has: OpenProcess fails with ERROR_INVALID_PARAMETER,
    // so the process sought is not running. Windows numbers processes in
    // multiples of 4, far below this one; Linux never reaches it (its
    // limit is 2^22).
    Check("wait", "nobodys_id", Number(OsWaitForProcessEnd(0x00FFFFFCu, 1)), "1", nullptr);
    // A live process of that id with another creation time is another
    // process: ours ended and its id was given again. Without the times'
    // check this waits for this very process, for ever.
    Check("wait", "id_reused_by_a_live_process", Number(OsWaitForProcessEnd(SetupOwnProcessId(), 1)), "1",
          nullptr);
}

// ---- The service control manager -------------------------------------------

void ServiceTable(void) {
    SetupBegin();
    OsService manager = OsOpenServiceManager();
    Check("services", "manager_opens", manager ? "1" : "0", "1", nullptr);
    if (!manager) return;
    OsService missing = OsOpenService(manager, "StoreshiftNoSuchService");
    Check("services", "missing_service", missing ? "1" : "0", "0", nullptr);
    if (missing) OsCloseService(missing);

    SetupStoppedService("StoreshiftConformance");
    OsService service = OsOpenService(manager, "storeshiftconformance");
    Check("services", "name_ignores_case", service ? "1" : "0", "1", nullptr);
    if (service) {
        OsServiceStatus status = {99, 99, 99};
        int queried = OsQueryServiceStatus(service, &status);
        Check("services", "stopped_status",
              Number(queried) + " " + Number(status.currentState) + " " + Number(status.checkPoint), "1 1 0",
              nullptr);
        // ERROR_SERVICE_NOT_ACTIVE: a stopped service takes no stop.
        OsServiceStatus after = {99, 99, 99};
        Check("services", "stop_when_stopped", Number(OsStopService(service, &after)), "0", nullptr);
        OsCloseService(service);
    }
    OsCloseService(manager);
    SetupBegin();
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    if (!SetupMachine(argv[0])) {
        printf("the conformance machine could not be set up\n");
        return 2;
    }
    ProfileTable();
    RegistryTable();
    FileTable();
    HeldTable();
    JournalFileTable();
    AttributeTable();
    AnsiTable();
    ConsoleTable();
    ProcessTable();
    StartedTable();
    WaitTable();
    ServiceTable();
    SetupBegin();
    printf("%d of %d rows differ%s\n", failures, rows, RunningOnWine() ? " (Wine)" : "");
    return failures == 0 ? 0 : 1;
}
