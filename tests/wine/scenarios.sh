# The Wine side of the scenarios (sourced by run-suite.sh).
#
# The rows of the shared table (tests/scenarios/scenarios.txt) say what a run
# must show on every platform; here, for each row by its name, the Wine
# machine it starts from (wine_machine_<row>: the knobs of scenario_defaults,
# machine_fresh, and the edits), and the checks only Wine makes
# (wine_after_<row>, run once the run ended, before the table's: the exact
# files, the registry, the service's own log). Then the cases only Wine runs
# (case_<name>): the executable's tables, its strings, the usage text on a
# real console, and a stop that stays pending in real time.
#
# Console bytes: the service's start and stop each stay pending 500 ms by
# default, so each shows exactly one progress dot after its announcement.

WINE_ONLY="
  executable_tables
  catalogue_strings
  usage_text
  usage_text_on_a_console
  stop_pending_three_polls
"

FAILED=4294967295
DSN="$PRODUCT_WIN\\TARN.dsn"
MSDE_DSN_PATH="$PRODUCT_WIN\\TARN-msde.dsn"
ACCESS_DSN_PATH="$PRODUCT_WIN\\TARN-access.dsn"
MIGRATE_LINE="STORECTL MIGRATE /SRCDSN:\"$DSN\" /DSTDSN:\"$MSDE_DSN_PATH\" /AUTO"
CONFIG_LINE="STORECTL CONFIG /DSN:\"$DSN\""

# What a forward run with /LHCONMSDE leaves: the product on MSDE.
expect_on_msde() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-access.dsn" "${ACCESS_DSN[@]}"
  expect_no_file "$PRODUCT/TARN-msde.dsn"
  expect_database_files
  expect_registry DatabaseDriver "$PRODUCT_WIN\\TarnMsde.dll"
}

# What a run that changed nothing, or undid everything, leaves.
expect_on_access() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_no_file "$PRODUCT/TARN-access.dsn"
  expect_registry DatabaseDriver "$PRODUCT_WIN\\TarnAccess.dll"
}

stored_credentials() {
  CREDENTIAL_USER=tarnadmin
  CREDENTIAL_PASSWORD='s3cret!pw'
}

# LS20 already on the instance.
existing_database() {
  printf 'VANTREL_LUMASET\tLS20\t%s\\LS20.mdf\t%s\\LS20.ldf\r\n' "$PRODUCT_WIN" "$PRODUCT_WIN" >"$STATE/msde-databases.txt"
}

# TARNService stopped before the run, its log started afresh.
service_stopped() {
  win "$RUN/service-stop.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' stop TARNService
  [ "$(tr -d '\r' <"$RUN/service-stop.out")" = "STOPPED" ] ||
    note_failure "TARNService did not stop before the run: $(cat "$RUN/service-stop.out")"
  rm -f "$STATE/TARNService.log"
}

# What a forward run without /LHCONMSDE leaves.
expect_forward_done() {
  expect_on_msde
  expect_lines "$STATE/local-host-cache.txt" Access
}

# What a revert that changed nothing leaves.
expect_still_on_msde() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-access.dsn" "${ACCESS_DSN[@]}"
  expect_registry DatabaseDriver "$PRODUCT_WIN\\TarnMsde.dll"
}

# ---- Rows of the shared table: forward runs that complete ---------------------

wine_machine_forward_cache_and_stored_credentials() {
  stored_credentials
  machine_fresh
}
wine_after_forward_cache_and_stored_credentials() {
  grep -q 's3cret' "$STATE"/*.log "$STATE"/*.txt 2>/dev/null && note_failure "a password was recorded in the clear"
  grep -q 'password=matches' "$STATE/storectl-runs.log" || note_failure "MIGRATE did not get the stored password"
  expect_on_msde
  expect_lines "$STATE/local-host-cache.txt" VANTREL_LUMASET
  expect_lines "$STATE/TARNService.log" stop stopped start running
  expect_safe_search
}

wine_machine_forward() {
  machine_fresh
}
wine_after_forward() {
  expect_forward_done
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

wine_machine_forward_service_already_stopped() {
  machine_fresh
  service_stopped
}
wine_after_forward_service_already_stopped() {
  expect_forward_done
  expect_lines "$STATE/TARNService.log" start running
}

wine_machine_forward_overwrites_an_existing_database() {
  machine_fresh
  existing_database
  write_text "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" "[Records]" "Host=OLD"
  write_text "$PRODUCT/LS20.ldf" "[TARN data store log]"
}
wine_after_forward_overwrites_an_existing_database() {
  expect_forward_done
  grep -q 'Host=OLD' "$PRODUCT/LS20.mdf" && note_failure "LS20.mdf still holds the old records"
  grep -q 'Host=WS-0001' "$PRODUCT/LS20.mdf" || note_failure "LS20.mdf does not hold the migrated records"
}

wine_machine_forward_leaves_a_stale_msde_dsn_behind() {
  machine_fresh
  printf 'stale' >"$PRODUCT/TARN-msde.dsn"
}
wine_after_forward_leaves_a_stale_msde_dsn_behind() {
  expect_forward_done
}

# ---- Forward runs that end before any change ---------------------------------

wine_machine_forward_declined() {
  machine_fresh
}
wine_after_forward_declined() {
  expect_on_access
  expect_no_file "$STATE/storectl-runs.log"
  expect_no_file "$STATE/TARNService.log"
}

wine_machine_forward_already_on_msde() {
  MIGRATED=1
  machine_fresh
}

wine_machine_forward_instance_cannot_start() {
  machine_fresh
  write_text "$STATE/msde-instances.txt" "VANTREL_LUMASET cannot-start"
}
wine_after_forward_instance_cannot_start() {
  expect_on_access
}

wine_machine_forward_too_many_instances() {
  machine_fresh
  write_text "$STATE/support-results.txt" "CheckInstanceName 16"
}
wine_after_forward_too_many_instances() {
  expect_on_access
}

wine_machine_forward_other_instance_not_installed() {
  machine_fresh
}
wine_after_forward_other_instance_not_installed() {
  expect_on_access
}

wine_machine_forward_existing_database_kept() {
  machine_fresh
  existing_database
  write_text "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" "[Records]" "Host=OLD"
  write_text "$PRODUCT/LS20.ldf" "[TARN data store log]"
}
wine_after_forward_existing_database_kept() {
  expect_on_access
  expect_file_lines "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" "[Records]" "Host=OLD"
  grep -q 'DeleteSQLDatabase' "$STATE/support-calls.log" && note_failure "the existing database was deleted"
}

wine_machine_forward_not_on_access() {
  machine_fresh
  win "$RUN/setup.out" "$RUN/setup.err" reg add 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseDriver /t REG_SZ \
    /d 'C:\x\TarnAccess.dll.bak' /f
}
wine_after_forward_not_on_access() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_registry DatabaseDriver 'C:\x\TarnAccess.dll.bak'
}

wine_machine_forward_driver_missing() {
  machine_fresh
  win "$RUN/setup.out" "$RUN/setup.err" reg delete 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseDriver /f
}
wine_after_forward_driver_missing() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
}

wine_machine_forward_instance_not_installed() {
  machine_fresh
  write_text "$STATE/msde-instances.txt"
}
wine_after_forward_instance_not_installed() {
  expect_on_access
}

wine_machine_forward_fifteen_instances_but_not_ours() {
  machine_fresh
  local others=() i
  for i in $(seq -w 1 15); do others+=("OTHER$i usable"); done
  write_text "$STATE/msde-instances.txt" "${others[@]}"
}
wine_after_forward_fifteen_instances_but_not_ours() {
  expect_on_access
}

wine_machine_forward_database_path_too_long() {
  machine_fresh
}
wine_after_forward_database_path_too_long() {
  expect_on_access
  expect_no_file "$STATE/TARNService.log"
}

# The user agreed to overwrite, but the old database cannot be deleted.
wine_machine_forward_existing_database_cannot_be_deleted() {
  machine_fresh
  existing_database
  write_text "$STATE/support-results.txt" "DeleteSQLDatabase 1"
}
wine_after_forward_existing_database_cannot_be_deleted() {
  expect_on_access
  grep -qi 'LS20' "$STATE/msde-databases.txt" || note_failure "the existing database went"
}

wine_machine_forward_creation_fails() {
  machine_fresh
  write_text "$STATE/support-results.txt" "CreateDatabaseOnSQL 1"
}
wine_after_forward_creation_fails() {
  expect_on_access
  expect_no_file "$STATE/TARNService.log"
}

# ---- Forward runs that fail in the switch-over and are unwound ------------------

# The service does not accept a stop: nothing was changed but the database,
# which the unwind deletes.
wine_machine_forward_stop_refused() {
  REFUSE_STOP=1
  machine_fresh
}
wine_after_forward_stop_refused() {
  expect_no_file "$STATE/storectl-command-lines.log"
  expect_on_access
  expect_no_database
}

# The service takes the stop but comes back running: the stop failed.
wine_machine_forward_stop_fails() {
  STOP_SETTLES=1
  machine_fresh
}
wine_after_forward_stop_fails() {
  expect_no_file "$STATE/storectl-command-lines.log"
  expect_on_access
  expect_no_database
  expect_lines "$STATE/TARNService.log" stop running
}

# MIGRATE fails after the service stopped: the service is started again and
# the new database deleted, most recent change first.
wine_machine_forward_migrate_fails_with_the_cache_option() {
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "MIGRATE 1"
}
wine_after_forward_migrate_fails_with_the_cache_option() {
  expect_on_access
  expect_no_database
  tail -n 1 "$STATE/support-calls.log" | grep -q '^DeleteSQLDatabase("LS20", "VANTREL_LUMASET") = 0' ||
    note_failure "the unwind did not end by deleting LS20: $(tail -n 1 "$STATE/support-calls.log")"
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

wine_machine_forward_migrate_fails() {
  stored_credentials
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "MIGRATE 1"
}
wine_after_forward_migrate_fails() {
  grep -q 'password=matches' "$STATE/storectl-runs.log" || note_failure "MIGRATE did not get the stored password"
  expect_on_access
  expect_no_database
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

wine_machine_forward_migrate_fails_service_was_stopped() {
  machine_fresh
  service_stopped
  write_text "$STATE/storectl-exits.txt" "MIGRATE 1"
}
wine_after_forward_migrate_fails_service_was_stopped() {
  expect_on_access
  expect_no_database
  expect_no_file "$STATE/TARNService.log"
}

# A folder in the way of the set-aside Access DSN: the move fails after
# MIGRATE; the service is started again and the database deleted.
wine_machine_forward_first_dsn_move_fails() {
  machine_fresh
  mkdir -p "$PRODUCT/TARN-access.dsn"
}
wine_after_forward_first_dsn_move_fails() {
  rmdir "$PRODUCT/TARN-access.dsn"
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_no_database
}

# The support library claims a database but made none, so there is no MSDE
# DSN file to move into place.
wine_machine_forward_nothing_at_the_msde_dsn() {
  machine_fresh
  write_text "$STATE/support-results.txt" "CreateDatabaseOnSQL 0" "DeleteSQLDatabase 0"
  write_text "$STATE/storectl-exits.txt" "MIGRATE 0"
}
wine_after_forward_nothing_at_the_msde_dsn() {
  expect_on_access
  expect_no_file "$PRODUCT/TARN-msde.dsn"
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

# CONFIG fails after the swap: the swap is undone before the service starts,
# and CONFIG does not run a second time.
wine_machine_forward_config_fails() {
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_forward_config_fails() {
  expect_on_access
  expect_no_database
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

# The last step, the service start, fails: the unwind rebuilds the local host
# cache on Access, puts the Access DSN back, configures Access again with the
# stored credentials, starts the service and deletes the database.
wine_machine_forward_final_start_fails() {
  stored_credentials
  FAIL_STARTS=1
  machine_fresh
}
wine_after_forward_final_start_fails() {
  expect_on_access
  expect_no_database
  expect_lines "$STATE/local-host-cache.txt" Access
  expect_lines "$STATE/TARNService.log" stop stopped start start-failed start running
}

# The unwind cannot delete the database: it ends there, the service
# already started again.
wine_machine_forward_database_deletion_fails_in_the_unwind() {
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "MIGRATE 1"
  write_text "$STATE/support-results.txt" "DeleteSQLDatabase 1"
}
wine_after_forward_database_deletion_fails_in_the_unwind() {
  expect_on_access
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

# ---- Reverts -----------------------------------------------------------------

wine_machine_revert_with_stored_credentials() {
  stored_credentials
  MIGRATED=1
  machine_fresh
}
wine_after_revert_with_stored_credentials() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-msde.dsn" "${MSDE_DSN[@]}"
  expect_no_file "$PRODUCT/TARN-access.dsn"
  expect_registry DatabaseDriver "$PRODUCT_WIN\\TarnAccess.dll"
  expect_lines "$STATE/local-host-cache.txt" Access
  expect_lines "$STATE/TARNService.log" stop stopped start running
  expect_safe_search
}

wine_machine_revert_declined() {
  MIGRATED=1
  machine_fresh
}
wine_after_revert_declined() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
  expect_no_file "$STATE/storectl-command-lines.log"
}

wine_machine_revert_not_on_msde() {
  machine_fresh
}
wine_after_revert_not_on_msde() {
  expect_on_access
}

wine_machine_revert_access_database_missing() {
  MIGRATED=1
  machine_fresh
  rm -f "$PRODUCT/TARN.mdb"
}
wine_after_revert_access_database_missing() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
}

wine_machine_revert() {
  MIGRATED=1
  machine_fresh
}
wine_after_revert() {
  wine_after_revert_with_stored_credentials
}

wine_machine_revert_with_stored_credentials_and_the_cache_option() {
  stored_credentials
  MIGRATED=1
  machine_fresh
}
wine_after_revert_with_stored_credentials_and_the_cache_option() {
  wine_after_revert_with_stored_credentials
}

wine_machine_revert_access_dsn_missing() {
  MIGRATED=1
  machine_fresh
  rm -f "$PRODUCT/TARN-access.dsn"
}
wine_after_revert_access_dsn_missing() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
  expect_registry DatabaseDriver "$PRODUCT_WIN\\TarnMsde.dll"
}

wine_machine_revert_dbq_empty() {
  MIGRATED=1
  machine_fresh
  write_text "$PRODUCT/TARN-access.dsn" "[ODBC]" "DRIVER=Access" "DBQ="
}
wine_after_revert_dbq_empty() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-access.dsn" "[ODBC]" "DRIVER=Access" "DBQ="
}

wine_machine_revert_stop_fails() {
  STOP_SETTLES=1
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stop_fails() {
  expect_still_on_msde
  expect_no_file "$STATE/storectl-command-lines.log"
  expect_lines "$STATE/TARNService.log" stop running
}

wine_machine_revert_config_fails() {
  MIGRATED=1
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_revert_config_fails() {
  expect_still_on_msde
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

# The final start fails: the unwind rebuilds the cache on the instance,
# configures MSDE again, puts the DSN files back and starts the service.
wine_machine_revert_final_start_fails() {
  stored_credentials
  FAIL_STARTS=1
  MIGRATED=1
  machine_fresh
}
wine_after_revert_final_start_fails() {
  expect_still_on_msde
  expect_lines "$STATE/local-host-cache.txt" VANTREL_LUMASET
  expect_lines "$STATE/TARNService.log" stop stopped start start-failed start running
}

# ---- Start-up failures ---------------------------------------------------------

# The product's library is gone; the planted one in the current directory must
# not be taken in its place.
wine_machine_support_library_missing() {
  machine_fresh
  rm -f "$PRODUCT/OrloConfigSupport.dll"
}
wine_after_support_library_missing() {
  cp "$BIN/OrloConfigSupport.dll" "$PRODUCT/"
  expect_safe_search
}

wine_machine_active_dsn_not_recorded() {
  machine_fresh
  win "$RUN/setup.out" "$RUN/setup.err" reg delete 'HKLM\SOFTWARE\Vantrel\TARN' /v DataSourceName /f
}

# ---- Cases only Wine runs --------------------------------------------------------

case_executable_tables() {
  local dump=$RUN/objdump.txt
  x86_64-w64-mingw32-objdump -p "$BIN/Storeshift.exe" >"$dump"
  # TarnSystem.dll by its plain name, GlobalData_GetDecryptedStrW undecorated.
  awk '/DLL Name:/ { dll = $3 } dll == "TarnSystem.dll" && $NF == "GlobalData_GetDecryptedStrW" { found = 1 }
       END { exit !found }' "$dump" ||
    note_failure "no import of GlobalData_GetDecryptedStrW from TarnSystem.dll"
  grep -q '_ZTV20TARN_SimpleArrayBase' "$dump" && grep -q '_ZN20TARN_SimpleArrayBaseC2Ev' "$dump" ||
    note_failure "TARN_SimpleArrayBase is not in the export table"
  # Nothing beyond the system's DLLs and the product's.
  local dlls
  dlls=$(sed -n 's/^\s*DLL Name: //p' "$dump" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [ "$dlls" = "advapi32.dll kernel32.dll msvcrt.dll tarnsystem.dll user32.dll " ] ||
    note_failure "imports $dlls"
  grep -q 'subsystem.*(Windows CUI)' "$dump" || grep -q 'Subsystem.*00000003' "$dump" ||
    note_failure "not a console program"
  grep -q 'requireAdministrator' "$BIN/Storeshift.exe" || note_failure "the manifest does not ask for administrator rights"
  grep -q '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' "$BIN/Storeshift.exe" || note_failure "the manifest does not declare Windows 10"
  echo "    Storeshift.exe: $(stat -c %s "$BIN/Storeshift.exe") bytes"
}

case_catalogue_strings() {
  win "$RUN/catalogue.out" "$RUN/catalogue.err" 'C:\Tools\storeshift-read-catalogue.exe' 'C:\Tools\Storeshift.exe' ||
    note_failure "$(tr -d '\r' <"$RUN/catalogue.out")"
  grep -q ' 0 differences' "$RUN/catalogue.out" || note_failure "catalogue: $(tail -n 1 "$RUN/catalogue.out")"
}

case_usage_text() {
  machine_fresh
  run_storeshift /REVERTX
  finish_run
  expect_exit $FAILED
  expect_console '\r\nUsage:\r\nC:\\Tools\\Storeshift.exe </INSTANCENAME:instancename> </DBNAME:dbname>\r\n\t\t</ACCESSUSER:user> </ACCESSPWD:pass>\r\n\t\t</REVERT>\r\n\r\ninstancename : MSDE instance to use (default: VANTREL_LUMASET)\r\n\r\ndbname       : name of database to use (default: LS20)\r\n\r\nuser         : username to connect to Access database (if required)\r\n\r\npass         : password to connect to Access database (if required)\r\n\r\n/REVERT      : reverts changes; switches back from MSDE to Access\r\n'
  expect_service RUNNING
}

# Standard output on a console (a pseudo-terminal from script(1)): the
# text goes through WriteConsoleW. Wine's console draws it with cursor
# controls and tabs as spaces, so the words are compared, not the bytes.
case_usage_text_on_a_console() {
  machine_fresh
  (cd "$CWD" && timeout 60 script -qfec "wine 'C:\\Tools\\Storeshift.exe' /X" "$RUN/terminal" \
      >/dev/null 2>&1 </dev/null)
  local code=$?
  [ "$code" = 255 ] || note_failure "exit code $code through wine, expected 255"
  printf 'Usage: C:\\Tools\\Storeshift.exe </INSTANCENAME:instancename> </DBNAME:dbname> </ACCESSUSER:user> </ACCESSPWD:pass> </REVERT> instancename : MSDE instance to use (default: VANTREL_LUMASET) dbname : name of database to use (default: LS20) user : username to connect to Access database (if required) pass : password to connect to Access database (if required) /REVERT : reverts changes; switches back from MSDE to Access' >"$RUN/terminal.expected"
  # Drop script's own first line and the terminal's escape sequences.
  tail -n +2 "$RUN/terminal" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b\][^\x07]*\x07//g' | tr -s ' \t\r\n' ' ' |
    sed 's/^ //; s/ $//; s/ Script done.*$//' >"$RUN/terminal.words"
  cmp -s <(tr -d '\n' <"$RUN/terminal.words") "$RUN/terminal.expected" ||
    note_failure "console shows: $(cat "$RUN/terminal.words")"
}

# Three polls of one second each before the service reports stopped.
case_stop_pending_three_polls() {
  STOP_PENDING_MS=2500
  machine_fresh
  run_storeshift
  box CONFIRM Return
  box MIGRATED Return
  finish_run
  expect_exit 0
  expect_console '\r\nStopping TARNService....\r\nStarting TARNService..\r\n'
  expect_slower_than 3000
  expect_lines "$STATE/storectl-command-lines.log" "$MIGRATE_LINE" "$CONFIG_LINE /USER: /PWD:"
  expect_lines "$STATE/local-host-cache.txt" Access
  expect_service RUNNING
}
