// Every text of the message catalogue, written out here by hand, with its
// id and name: the tests compare what the built string table holds and what
// the boxes and the console show with this table, never with the file the
// catalogue is built from, so a text changed there (or anywhere on its way to
// the user) differs from it. A new message is added here as well.
#ifndef STORESHIFT_TESTS_CATALOGUE_TEXTS_H
#define STORESHIFT_TESTS_CATALOGUE_TEXTS_H

#include <wchar.h>

// A plain aggregate, so each row is filled by position: the id, then the name, then the text.
// Reordering the fields, or putting a new one before the last, shifts the meaning of the rows
// below. The two pointers refer to string literals, which live as long as the program, so a row
// may be copied freely and nothing is ever released. catalogue_entries.h passes this type on as
// CatalogueEntry.
struct WrittenMessage {
    // Unique, but not an index into the table: the ids ascend with gaps (105, 1013 to 1016, 1031,
    // 1032 and 1041 to 1044 have no row), so a message is found by comparing ids. One gap is
    // relied on: ResetStringRing in machine_fixture.cpp loads 1013 as an id without a text in
    // order to empty the ring's slots, and a message given that number would fill them instead.
    int id;
    // A narrow string, unlike the text, to be compared by content and not by pointer. The end
    // sweep asks for messages by name, as with "MSG_RECOVERY_NOTICE", so a renamed row must be
    // renamed there too. A box takes two rows that share a stem: "JOURNAL_HELD" stands for
    // MSG_JOURNAL_HELD_TEXT (1060) and MSG_JOURNAL_HELD_CAPTION (1061).
    const char* name;
    // The text before any values are put in: a %S stays as two characters, and a comparison with
    // displayed output has to replace it first, as the end sweep does with the journal's path in
    // message 1060. Texts do not identify a row, since 1024 and 1046 are both "Finished" and 1049
    // and 1050 are both "Action aborted."
    const wchar_t* text;
};

// The array takes its length from its rows and has no end marker, so loops need its real size;
// kCatalogue is a reference to the array, not a pointer, and keeps that size. The word inline
// gives the whole program one table. Without it each source file would have its own, and the
// inline kCatalogue would be bound to a different object in each, which the one-definition rule
// forbids. In row 1057 adjacent literals join into one text, so the space ending a piece matters:
// "Change them " and "with the" give "Change them with the".
inline const WrittenMessage kWrittenCatalogue[] = {
    {100, "MSG_USAGE_SYNOPSIS", L"\nUsage:\n%S <%Sinstancename> <%Sdbname>\n\t\t<%Suser> <%Spass>\n\t\t<%S>\n\n"},
    {101, "MSG_USAGE_INSTANCE", L"instancename : MSDE instance to use (default: %S)\n\n"},
    {102, "MSG_USAGE_DATABASE", L"dbname       : name of database to use (default: %S)\n\n"},
    {103, "MSG_USAGE_USER", L"user         : username to connect to Access database (if required)\n\n"},
    {104, "MSG_USAGE_PASSWORD", L"pass         : password to connect to Access database (if required)\n\n"},
    {106, "MSG_USAGE_REVERT", L"%S      : reverts changes; switches back from MSDE to Access\n"},
    {1000, "MSG_SUPPORT_LIBRARY_TEXT", L"Error: Could not load required library OrloConfigSupport.dll"},
    {1001, "MSG_SUPPORT_LIBRARY_CAPTION", L"Could not load OrloConfigSupport.dll"},
    {1002, "MSG_NO_ACTIVE_DSN_TEXT", L"Error: Could not find active DSN file"},
    {1003, "MSG_NO_ACTIVE_DSN_CAPTION", L"Could not find active DSN file"},
    {1004, "MSG_ROLLBACK_ATTEMPT", L"Attempting to roll back changes...\n"},
    {1005, "MSG_ROLLBACK_FAILED", L"Rollback failed.\n"},
    {1006, "MSG_ROLLBACK_SUCCEEDED", L"Rollback succeeded.\n"},
    {1007, "MSG_NOT_ACCESS_TEXT", L"The current TARN database is not using Access.  This utility may only be used to migrate from a local Access database to a local MSDE database."},
    {1008, "MSG_NOT_ACCESS_CAPTION", L"Error: not using Access"},
    {1009, "MSG_MSDE_CANNOT_START_TEXT", L"Error: MSDE is installed but cannot be started"},
    {1010, "MSG_MSDE_CANNOT_START_CAPTION", L"MSDE cannot be started"},
    {1011, "MSG_TOO_MANY_INSTANCES_TEXT", L"Error: Too many MSDE instances installed"},
    {1012, "MSG_TOO_MANY_INSTANCES_CAPTION", L"Too many MSDE instances"},
    {1017, "MSG_INSTANCE_MISSING_TEXT", L"MSDE instance is not installed: %S\nInstall MSDE and try again."},
    {1018, "MSG_INSTANCE_MISSING_CAPTION", L"MSDE is not installed"},
    {1019, "MSG_DATABASE_EXISTS_TEXT", L"Database already exists; continuing may overwrite data.\n\nWould you like to continue?"},
    {1020, "MSG_DATABASE_EXISTS_CAPTION", L"Database already exists"},
    {1021, "MSG_CREATE_FAILED_TEXT", L"Error: could not create database on MSDE"},
    {1022, "MSG_CREATE_FAILED_CAPTION", L"Could not create database"},
    {1023, "MSG_MIGRATED_TEXT", L"Database has been migrated to MSDE"},
    {1024, "MSG_MIGRATED_CAPTION", L"Finished"},
    {1025, "MSG_STOP_FAILED_TEXT", L"Error: could not stop TARNService"},
    {1026, "MSG_STOP_FAILED_CAPTION", L"Could not stop TARN service"},
    {1027, "MSG_MIGRATE_FAILED_TEXT", L"Fatal error while attempting to migrate the data store"},
    {1028, "MSG_MIGRATE_FAILED_CAPTION", L"Migration Failed"},
    {1029, "MSG_REPLACE_DSN_FAILED_TEXT", L"Could not replace DSN file with the newly created DSN"},
    {1030, "MSG_REPLACE_DSN_FAILED_CAPTION", L"Could not replace DSN file"},
    {1033, "MSG_START_FAILED_TEXT", L"Could not start TARN service"},
    {1034, "MSG_START_FAILED_CAPTION", L"Error starting TARN service"},
    {1035, "MSG_STOPPING_SERVICE", L"Stopping TARNService."},
    {1036, "MSG_STARTING_SERVICE", L"Starting TARNService."},
    {1037, "MSG_NOT_MSDE_TEXT", L"The current TARN database is not using MSDE.  This utility may not revert a migration unless the local database is using MSDE."},
    {1038, "MSG_NOT_MSDE_CAPTION", L"Error: not using MSDE"},
    {1039, "MSG_ACCESS_DSN_UNREADABLE_TEXT", L"Error: could not read the backup Access DSN file."},
    {1040, "MSG_ACCESS_DSN_UNREADABLE_CAPTION", L"Could not read file"},
    {1045, "MSG_REVERTED_TEXT", L"Database has been reverted to Access"},
    {1046, "MSG_REVERTED_CAPTION", L"Finished"},
    {1047, "MSG_REVERT_WARNING_TEXT", L"Warning! Data added to the data store after migrating to MSDE will be lost!\n\nAre you sure you wish to revert to Access and lose any new configuration?"},
    {1048, "MSG_REVERT_WARNING_CAPTION", L"Warning!"},
    {1049, "MSG_ABORTED_TEXT", L"Action aborted."},
    {1050, "MSG_ABORTED_CAPTION", L"Action aborted."},
    {1051, "MSG_CONFIRM_TEXT", L"This utility will migrate the data store from Access to Microsoft SQL Server Desktop Edition (MSDE).\n\nDo you wish to continue?"},
    {1052, "MSG_CONFIRM_CAPTION", L"Storeshift"},
    {1053, "MSG_OVERWRITE_FAILED_TEXT", L"Error: could not overwrite existing database"},
    {1054, "MSG_OVERWRITE_FAILED_CAPTION", L"Error overwriting database"},
    {1055, "MSG_CONFIG_FAILED_TEXT", L"Fatal error while attempting to configure the data store"},
    {1056, "MSG_CONFIG_FAILED_CAPTION", L"Error configuring data store"},
    {1057, "MSG_CREDENTIALS_UNUSABLE_TEXT",
     L"Error: the stored user name or password of the data store cannot be passed to STORECTL whole.\n\nChange them "
     L"with the product's own tools, or give another user name and password on the command line with /ACCESSUSER: "
     L"and /ACCESSPWD:."},
    {1058, "MSG_CREDENTIALS_UNUSABLE_CAPTION", L"Could not use stored credentials"},
    {1059, "MSG_RECOVERY_NOTICE", L"An earlier run of Storeshift was cut short; its changes are undone first.\n"},
    {1060, "MSG_JOURNAL_HELD_TEXT", L"Error: the rollback journal %S is in use by another run of Storeshift, or cannot be opened. Nothing has been changed.\n\nWait for the other run to end, then try again."},
    {1061, "MSG_JOURNAL_HELD_CAPTION", L"Rollback journal in use"},
    {1062, "MSG_JOURNAL_DAMAGED_TEXT", L"Error: the rollback journal %S is damaged or belongs to another DSN file. Nothing has been changed.\n\nCheck TARNService, the DSN files and the database by hand, then delete the journal."},
    {1063, "MSG_JOURNAL_DAMAGED_CAPTION", L"Rollback journal unreadable"},
    {1064, "MSG_RECOVERY_USER_DIFFERS_TEXT", L"Error: the cut-short run passed STORECTL the user name %S, and this run would pass another. Nothing has been changed.\n\nRun Storeshift again with /ACCESSUSER: and /ACCESSPWD: of that user."},
    {1065, "MSG_RECOVERY_USER_DIFFERS_CAPTION", L"Could not undo the earlier run"},
    {1066, "MSG_RECOVERY_FAILED_TEXT", L"Error: the changes of the cut-short run could not all be undone. Still owed: %S.\n\nThe rollback journal beside the active DSN file keeps them for the next run."},
    {1067, "MSG_RECOVERY_FAILED_CAPTION", L"Rollback failed"},
};

#endif
