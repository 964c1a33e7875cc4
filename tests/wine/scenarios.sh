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
  code_pages
  stored_credentials_outside_ascii
  command_line_credentials_outside_ascii
  interrupted_during_migrate
  interrupted_during_the_unwind
  no_visible_window_station
  log_in_temp_when_the_tools_folder_is_read_only
  log_trimmed_past_its_bound
  utility_in_the_product_folder
"

# The second build, whose backend takes the fallbacks of Windows 2000 and XP
# (the current directory made the system folder around LoadLibraryA and
# around the start of STORECTL): every row where the planted decoys could
# win, that is every row that loads the support library or runs STORECTL, in
# its kinds: the library missing, runs that complete, a failed MIGRATE, the
# full unwind. Each run checks that no decoy ran or loaded and that STORECTL
# started in the utility's current directory. The rows run twice: from the
# usual folder, and from one whose name code page 1252 cannot hold
# (run-suite.sh), which only the wide current-directory calls can go back
# to. Also: credentials outside ASCII, which reach STORECTL through the
# fallback's conversion of the command line, the utility in the product's
# folder, and a current directory that goes away during the library search.
FALLBACKS_WINE_ONLY="
  executable_tables
  stored_credentials_outside_ascii
  utility_in_the_product_folder
  current_directory_moved_during_the_library_search
"
FALLBACKS_ROWS="
  support_library_missing
  forward
  forward_cache_and_stored_credentials
  forward_migrate_fails
  forward_final_start_fails
  revert
  revert_final_start_fails
"

# Under WOW64 (a 64-bit Windows 7 machine with the product installed 32-bit):
# forward, revert, a failure with the full unwind, the library-missing and
# DSN-missing boxes; safe search in every run. Each run also checks that the
# other key, in the 64-bit view, is untouched.
WOW64_WINE_ONLY="executable_tables"
WOW64_ROWS="
  forward
  forward_cache_and_stored_credentials
  revert
  forward_final_start_fails
  support_library_missing
  active_dsn_not_recorded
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
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnMsde.dll"
}

# What a run that changed nothing, or undid everything, leaves.
expect_on_access() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_no_file "$PRODUCT/TARN-access.dsn"
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnAccess.dll"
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
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnMsde.dll"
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

# The DSN swap sets the Access DSN file aside by CreateHardLinkA, so the
# file at the set-aside name is the active file itself (its inode here),
# not a copy.
wine_machine_forward() {
  machine_fresh
  ACTIVE_DSN_INODE=$(stat -c %i "$PRODUCT/TARN.dsn")
}
wine_after_forward() {
  expect_forward_done
  expect_lines "$STATE/TARNService.log" stop stopped start running
  [ -n "$ACTIVE_DSN_INODE" ] && [ "$(stat -c %i "$PRODUCT/TARN-access.dsn" 2>/dev/null)" = "$ACTIVE_DSN_INODE" ] ||
    note_failure "TARN-access.dsn is not the file that was active (a copy, not a hard link)"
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

# ---- Read-only DSN files ------------------------------------------------------
# Wine keeps the read-only attribute as the Unix mode without write bits, as
# the sandbox does; the table's machine field shows it as "(ro)". Wine
# replaces and deletes a read-only file where Windows refuses, so these rows
# show here only where the attribute ends; the sandbox shows the refusals.

read_only() {
  chmod a-w "$1"
}

wine_machine_forward_read_only_active_dsn() {
  machine_fresh
  read_only "$PRODUCT/TARN.dsn"
}
wine_after_forward_read_only_active_dsn() {
  expect_forward_done
}

wine_machine_forward_read_only_active_dsn_config_fails() {
  machine_fresh
  read_only "$PRODUCT/TARN.dsn"
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_forward_read_only_active_dsn_config_fails() {
  expect_on_access
  expect_no_database
}

wine_machine_forward_read_only_leftover_access_dsn() {
  machine_fresh
  cp "$PRODUCT/TARN.dsn" "$PRODUCT/TARN-access.dsn"
  read_only "$PRODUCT/TARN-access.dsn"
}
wine_after_forward_read_only_leftover_access_dsn() {
  expect_forward_done
}

wine_machine_revert_read_only_active_dsn() {
  MIGRATED=1
  machine_fresh
  read_only "$PRODUCT/TARN.dsn"
}
wine_after_revert_read_only_active_dsn() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-msde.dsn" "${MSDE_DSN[@]}"
}

wine_machine_revert_read_only_active_dsn_config_fails() {
  MIGRATED=1
  machine_fresh
  read_only "$PRODUCT/TARN.dsn"
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_revert_read_only_active_dsn_config_fails() {
  expect_still_on_msde
}

wine_machine_revert_read_only_access_dsn() {
  MIGRATED=1
  machine_fresh
  read_only "$PRODUCT/TARN-access.dsn"
}
wine_after_revert_read_only_access_dsn() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-msde.dsn" "${MSDE_DSN[@]}"
}

wine_machine_revert_read_only_access_dsn_config_fails() {
  MIGRATED=1
  machine_fresh
  read_only "$PRODUCT/TARN-access.dsn"
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_revert_read_only_access_dsn_config_fails() {
  expect_still_on_msde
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
  win_reg "$RUN/setup.out" "$RUN/setup.err" add 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseDriver /t REG_SZ \
    /d 'C:\x\TarnAccess.dll.bak' /f
}
wine_after_forward_not_on_access() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_registry DatabaseDriver 'C:\x\TarnAccess.dll.bak'
}

wine_machine_forward_driver_missing() {
  machine_fresh
  win_reg "$RUN/setup.out" "$RUN/setup.err" delete 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseDriver /f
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

# The service's control handler takes the stop and returns without
# reporting; its worker reports STOPPED 1.5 s later. The request returns
# RUNNING, the first poll (1 s) still finds it running, the second (2 s)
# stopped.
wine_machine_forward_stop_reported_late() {
  STOP_REPORTS_LATE_MS=1500
  STOP_PENDING_MS=0
  machine_fresh
}
wine_after_forward_stop_reported_late() {
  expect_forward_done
  expect_lines "$STATE/TARNService.log" stop stop-reported stopped start running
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

# The service takes the stop, stays pending past the first poll and comes
# back running before the second: the stop failed.
wine_machine_forward_stop_fails() {
  STOP_SETTLES=1
  STOP_PENDING_MS=1500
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

# A folder in the way of the set-aside Access DSN: neither a hard link nor
# a copy can take that name after MIGRATE, the active DSN file never
# leaves; the service is started again and the database deleted.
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

# The stored password holds "ł", which code page 1252 lacks.
password_outside_the_ansi_code_page() {
  CREDENTIAL_USER=tarnadmin
  CREDENTIAL_PASSWORD='pałs'
}

wine_machine_forward_stored_password_outside_the_ansi_code_page() {
  password_outside_the_ansi_code_page
  machine_fresh
}
wine_after_forward_stored_password_outside_the_ansi_code_page() {
  expect_no_file "$STATE/storectl-runs.log"
  expect_on_access
  expect_no_database
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

wine_machine_forward_stored_password_outside_the_ansi_code_page_replaced() {
  password_outside_the_ansi_code_page
  machine_fresh
}
wine_after_forward_stored_password_outside_the_ansi_code_page_replaced() {
  grep -q '^MIGRATE	.*	user=tarnadmin	password=differs	exit=0' "$STATE/storectl-runs.log" ||
    note_failure "MIGRATE did not get the given pair: $(head -n 1 "$STATE/storectl-runs.log")"
  expect_forward_done
}

# Stored values that STORECTL's command line cannot carry: refused at the
# credentials step, before MIGRATE and the DSN swap.
password_with_a_blank() {
  CREDENTIAL_USER=tarnadmin
  CREDENTIAL_PASSWORD='Qx7 Wv9pw'
}

user_name_with_a_double_quote() {
  CREDENTIAL_USER='tarn"admin'
  CREDENTIAL_PASSWORD='s3cret!pw'
}

wine_machine_forward_stored_password_with_a_blank() {
  password_with_a_blank
  machine_fresh
}
wine_after_forward_stored_password_with_a_blank() {
  wine_after_forward_stored_password_outside_the_ansi_code_page
}

wine_machine_forward_stored_user_name_with_a_double_quote() {
  user_name_with_a_double_quote
  machine_fresh
}
wine_after_forward_stored_user_name_with_a_double_quote() {
  wine_after_forward_stored_password_outside_the_ansi_code_page
}

wine_machine_forward_stored_password_with_a_blank_replaced() {
  password_with_a_blank
  machine_fresh
}
wine_after_forward_stored_password_with_a_blank_replaced() {
  wine_after_forward_stored_password_outside_the_ansi_code_page_replaced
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

# CONFIG for MSDE does its work and exits with STATUS_CONTROL_C_EXIT: the
# product, configured for MSDE, is configured for Access again by the undo.
wine_machine_forward_config_ended_by_ctrl_c() {
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG#1 ended-by-ctrl-c"
}
wine_after_forward_config_ended_by_ctrl_c() {
  expect_on_access
  expect_no_database
  grep -q "^CONFIG	.*	exit=3221225786\$" "$STATE/storectl-runs.log" ||
    note_failure "the first CONFIG did not end with 0xC000013A: $(head -n 2 "$STATE/storectl-runs.log" | tail -n 1)"
}

# The service stops inside its control handler: it reports STOPPED and ends
# its process there (FAIL_STOP_CONTROL). Wine's manager reads the control's
# reply from the service's pipe, which breaks: ControlService fails with
# ERROR_BROKEN_PIPE although the service is stopped. (A service that reports
# STOPPED and returns makes the same failure now and then, when its process
# is gone before the reply is read: on a loaded machine.) The utility
# queries the state, finds the service stopped, and counts the stop.
wine_machine_forward_stop_request_fails_but_the_service_stops() {
  FAIL_STOP_CONTROL=1
  machine_fresh
}
wine_after_forward_stop_request_fails_but_the_service_stops() {
  expect_forward_done
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

# The same stop, then CONFIG fails: the stop's undo is on the journal, and
# the unwind starts the service again.
wine_machine_forward_stop_request_fails_but_the_service_stops_then_unwound() {
  FAIL_STOP_CONTROL=1
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_forward_stop_request_fails_but_the_service_stops_then_unwound() {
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
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnAccess.dll"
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

wine_machine_revert_stop_reported_late() {
  STOP_REPORTS_LATE_MS=1500
  STOP_PENDING_MS=0
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stop_reported_late() {
  expect_file_lines "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
  expect_file_lines "$PRODUCT/TARN-msde.dsn" "${MSDE_DSN[@]}"
  expect_no_file "$PRODUCT/TARN-access.dsn"
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnAccess.dll"
  expect_lines "$STATE/TARNService.log" stop stop-reported stopped start running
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
  expect_registry DatabaseDriver "$DRIVER_FOLDER\\TarnMsde.dll"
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
  STOP_PENDING_MS=1500
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stop_fails() {
  expect_still_on_msde
  expect_no_file "$STATE/storectl-command-lines.log"
  expect_lines "$STATE/TARNService.log" stop running
}

wine_machine_revert_stored_password_outside_the_ansi_code_page() {
  password_outside_the_ansi_code_page
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stored_password_outside_the_ansi_code_page() {
  expect_no_file "$STATE/storectl-runs.log"
  expect_still_on_msde
  expect_lines "$STATE/TARNService.log" stop stopped start running
}

wine_machine_revert_stored_password_with_a_blank() {
  password_with_a_blank
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stored_password_with_a_blank() {
  wine_after_revert_stored_password_outside_the_ansi_code_page
}

wine_machine_revert_stored_user_name_with_a_double_quote() {
  user_name_with_a_double_quote
  MIGRATED=1
  machine_fresh
}
wine_after_revert_stored_user_name_with_a_double_quote() {
  wine_after_revert_stored_password_outside_the_ansi_code_page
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

# The stop request fails although the service stopped, then CONFIG fails:
# the unwind starts the service again.
wine_machine_revert_stop_request_fails_but_the_service_stops_then_unwound() {
  MIGRATED=1
  FAIL_STOP_CONTROL=1
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG 1"
}
wine_after_revert_stop_request_fails_but_the_service_stops_then_unwound() {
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
  win_reg "$RUN/setup.out" "$RUN/setup.err" delete 'HKLM\SOFTWARE\Vantrel\TARN' /v DataSourceName /f
}

# ---- Cases only Wine runs --------------------------------------------------------

# What the PE header and the tables of the executable under test say: a
# 32-bit console program for Windows 2000 SP4 and later, importing only what
# Windows 2000 SP4 exports (windows2000-exports.txt), the product's entry
# point by its plain name, TARN_SimpleArrayBase exported, a manifest XP SP2's
# loader takes; and the stand-ins export their entry points undecorated.
case_executable_tables() {
  local dump=$RUN/objdump.txt exe=$UTILITY
  i686-w64-mingw32-objdump -p "$exe" >"$dump"
  grep -q 'file format pei-i386' "$dump" && grep -q '^Magic.*010b.*(PE32)' "$dump" ||
    note_failure "not a PE32 i386 image"
  local field
  for field in MajorOSystemVersion:5 MinorOSystemVersion:0 MajorSubsystemVersion:5 MinorSubsystemVersion:0; do
    grep -Eq "^${field%%:*}[[:space:]]+${field#*:}\$" "$dump" ||
      note_failure "${field%%:*} is $(sed -n "s/^${field%%:*}[[:space:]]*//p" "$dump"), expected ${field#*:}"
  done
  grep -q 'Subsystem.*(Windows CUI)' "$dump" || note_failure "not a console program"

  # The import table as "<dll> <function>" lines, DLL names in lower case
  # without ".dll".
  sed -n '/^The Import Tables/,/^The Export Tables/p' "$dump" |
    awk '/DLL Name:/ { dll = tolower($3); sub(/\.dll$/, "", dll); next }
         dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, $3 }' >"$RUN/imports.txt"
  local dlls
  dlls=$(cut -d' ' -f1 "$RUN/imports.txt" | sort -u | tr '\n' ' ')
  [ "$dlls" = "advapi32 kernel32 msvcrt tarnsystem user32 " ] || note_failure "imports from $dlls"
  grep -qx 'tarnsystem GlobalData_GetDecryptedStrW' "$RUN/imports.txt" &&
    [ "$(grep -c '^tarnsystem ' "$RUN/imports.txt")" = 1 ] ||
    note_failure "TarnSystem.dll imports: $(grep '^tarnsystem ' "$RUN/imports.txt" | tr '\n' ' '), expected GlobalData_GetDecryptedStrW alone"
  local allowed=$HERE/windows2000-exports.txt later dll function
  for later in GetTickCount64 SetDllDirectoryA SetDllDirectoryW SetDefaultDllDirectories AddDllDirectory \
               NeedCurrentDirectoryForExePathA NeedCurrentDirectoryForExePathW; do
    grep -q " $later\$" "$RUN/imports.txt" && note_failure "imports $later statically"
    grep -Eq "^[a-z0-9]+ $later( |\$)" "$allowed" && note_failure "windows2000-exports.txt lists $later"
  done
  while read -r dll function; do
    [ "$dll" = tarnsystem ] && continue
    grep -Eq "^$dll $function (doc|crt6|c90|msc)\$" "$allowed" ||
      note_failure "imports $function from $dll.dll, which windows2000-exports.txt does not list"
  done <"$RUN/imports.txt"
  echo "    $(basename "$(dirname "$exe")")/Storeshift.exe: $(stat -c %s "$exe") bytes, $(wc -l <"$RUN/imports.txt") imports"

  grep -q '_ZTV20TARN_SimpleArrayBase' "$dump" && grep -q '_ZN20TARN_SimpleArrayBaseC2Ev' "$dump" ||
    note_failure "TARN_SimpleArrayBase is not in the export table"

  # The manifest resource: well formed, for x86, one namespace declaration
  # an element at most (XP SP2, KB921337), trustInfo in a namespace of its
  # own, administrator rights, Windows 10 declared.
  LC_ALL=C sed -n '/<?xml version/,/<\/assembly>/p' "$exe" |
    LC_ALL=C sed '1s/^.*<?xml/<?xml/; $s/<\/assembly>.*$/<\/assembly>/' >"$RUN/manifest.xml"
  xmllint --noout "$RUN/manifest.xml" 2>"$RUN/manifest.err" || note_failure "the manifest: $(head -n 3 "$RUN/manifest.err")"
  local tags
  tags=$(tr '\r\n' '  ' <"$RUN/manifest.xml" | grep -o '<[A-Za-z][^>]*>')
  grep -q 'assemblyIdentity[^>]*processorArchitecture="x86"' <<<"$tags" ||
    ! grep -q 'processorArchitecture' <<<"$tags" || note_failure "the manifest's processorArchitecture is not x86"
  while IFS= read -r tag; do
    [ "$(grep -o 'xmlns' <<<"$tag" | wc -l)" -le 1 ] || note_failure "manifest element with two namespaces: $tag"
  done <<<"$tags"
  grep -Eq '^<trustInfo xmlns="urn:schemas-microsoft-com:asm\.v[23]">$' <<<"$tags" ||
    note_failure "trustInfo is not in the asm.v2 or asm.v3 namespace"
  grep -q 'requestedExecutionLevel level="requireAdministrator"' <<<"$tags" ||
    note_failure "the manifest does not ask for administrator rights"
  grep -q '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' <<<"$tags" || note_failure "the manifest does not declare Windows 10"

  # The stand-ins: a 32-bit product DLL built with a .def exports plain names.
  local library names
  for library in TarnSystem.dll:GlobalData_GetDecryptedStrW \
                 OrloConfigSupport.dll:"CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase RecreateLocalHostCacheOnAccess RecreateLocalHostCacheOnSQL UsingLocalMsdeDb"; do
    names=$(i686-w64-mingw32-objdump -p "$BIN/${library%%:*}" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
    [ "$names" = "${library#*:} " ] || note_failure "${library%%:*} exports $names, expected ${library#*:}"
  done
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
  (cd "$CWD" && timeout 60 script -qfec "$WINE_PROGRAMS 'C:\\Tools\\Storeshift.exe' /X" "$RUN/terminal" \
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

# ---- Interrupts, sessions without a desktop, credentials outside ASCII ---------

# The machine's ANSI and OEM code pages differ (LC_ALL=C.UTF-8 in
# run-suite.sh), so that a credential converted in the wrong one shows.
case_code_pages() {
  local page
  for page in ACP:1252 OEMCP:437; do
    win_reg "$RUN/${page%%:*}.out" "$RUN/${page%%:*}.err" query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' \
      /v "${page%%:*}"
    grep -Eq "^ *${page%%:*} +REG_SZ +${page#*:}"$'\r'"?\$" "$RUN/${page%%:*}.out" ||
      note_failure "${page%%:*} is not ${page#*:}: $(tr -d '\r' <"$RUN/${page%%:*}.out" | tr '\n' ' ')"
  done
}

# The MIGRATE line as STORECTL's GetCommandLineW gave it (UTF-8, the password
# masked) and what it made of the credentials, for a forward run whose
# MIGRATE got user "jörg" and the stored password.
expect_credentials_arrived() {
  local user=$1
  expect_exit 0
  expect_lines "$STATE/storectl-wide-command-lines.log" "$MIGRATE_LINE /SRCUSER:$user /SRCPWD:********" \
    "$CONFIG_LINE /USER: /PWD:"
  grep -q "^MIGRATE	.*	user=$user	password=matches	exit=0" "$STATE/storectl-runs.log" ||
    note_failure "STORECTL MIGRATE did not get user $user and the password: $(head -n 1 "$STATE/storectl-runs.log")"
  # The narrow command line holds the ANSI (1252) bytes of the name.
  grep -q "/SRCUSER:$(printf '%s' "$user" | iconv -f UTF-8 -t CP1252) " "$STATE/storectl-command-lines.log" ||
    note_failure "the narrow command line does not hold $user in code page 1252"
  expect_on_msde
}

# Storeshift.exe's folder cannot be written: the run is the same, and its
# log goes to the user's temporary folder. The suite runs as root, whom a
# folder's mode does not keep out; the immutable attribute does (for root
# too), so the folder and a log already in it refuse every write, as a
# folder whose access control list grants only reading does, and Wine
# answers ERROR_ACCESS_DENIED.
case_log_in_temp_when_the_tools_folder_is_read_only() {
  wine_machine_forward
  find "$DRIVE_C/users" -name Storeshift.log -delete 2>/dev/null
  local beside=$TOOLS/Storeshift.log before="" temp_log
  [ -f "$beside" ] && before=$(cksum <"$beside")
  local locked=("$TOOLS")
  [ -f "$beside" ] && locked+=("$beside")
  chattr +i "${locked[@]}" || { note_failure "cannot make $TOOLS read-only"; return; }
  run_storeshift
  box CONFIRM Return
  box MIGRATED Return
  finish_run
  chattr -i "${locked[@]}"
  expect_exit 0
  expect_forward_done
  if [ -n "$before" ]; then
    [ "$(cksum <"$beside")" = "$before" ] || note_failure "the log beside Storeshift.exe changed"
  else
    expect_no_file "$beside"
  fi
  temp_log=$(find "$DRIVE_C/users" -path '*/Temp/Storeshift.log' | head -1)
  [ -n "$temp_log" ] || { note_failure "no Storeshift.log in the user's temporary folder"; return; }
  expect_run_log "$temp_log" 0 forward
  grep -q '^Log: C:\\users\\.*\\Temp\\Storeshift.log' <(tr -d '\r' <"$temp_log") ||
    note_failure "the log does not name its place in the temporary folder"
}

# A log grown past 1 MB loses its oldest sections at the start of the next
# run: the newest that fit in 768 KB stay, whole, and the run's own section
# follows them (here a bad command line's).
case_log_trimmed_past_its_bound() {
  machine_fresh
  local log=$TOOLS/Storeshift.log size
  awk 'BEGIN { for (i = 0; i < 1200; i++) { s = "\r\n=== Storeshift run old " i " ===\r\n"; while (length(s) < 998) s = s "x"; printf "%s\r\n", s } }' >"$log"
  run_storeshift /NOSUCHOPTION
  finish_run
  expect_exit $FAILED
  size=$(stat -c %s "$log")
  [ "$size" -le $((768 * 1024 + 4096)) ] && [ "$size" -ge $((768 * 1024 - 2000)) ] ||
    note_failure "the trimmed log holds $size bytes"
  head -c 23 "$log" | grep -q '^=== Storeshift run old ' || note_failure "the trimmed log does not start with a whole section"
  grep -q '=== Storeshift run old 0 ===' "$log" && note_failure "the oldest section stayed"
  grep -q '=== Storeshift run old 1199 ===' "$log" || note_failure "the newest old section is gone"
  last_log_section "$log"
  [[ $LOG_SECTION == *"Verdict: Usage text shown"* ]] || note_failure "the run's own section is not last"
  expect_no_file "$log.new"
}

# The product's stored credentials hold "ö" and "ä": they reach STORECTL as
# those characters, not as their OEM bytes read in the ANSI code page.
case_stored_credentials_outside_ascii() {
  CREDENTIAL_USER='jörg'
  CREDENTIAL_PASSWORD='pässwörd'
  machine_fresh
  run_storeshift
  box CONFIRM Return
  box MIGRATED Return
  finish_run
  expect_credentials_arrived 'jörg'
}

# The same characters given on the command line (the stored password is
# the same, so that STORECTL can tell the password arrived intact).
case_command_line_credentials_outside_ascii() {
  CREDENTIAL_USER='tarnadmin'
  CREDENTIAL_PASSWORD='pässwörd'
  machine_fresh
  run_storeshift '/ACCESSUSER:jörg' '/ACCESSPWD:pässwörd'
  box CONFIRM Return
  box MIGRATED Return
  finish_run
  expect_credentials_arrived 'jörg'
}

# STORECTL presses Ctrl+C on the console it shares with the utility during
# MIGRATE (GenerateConsoleCtrlEvent) and then finishes its work: the copy
# does not count, the run fails that step and unwinds. The run is on a
# pseudo-terminal, so that the processes have a console to share.
# run_on_a_terminal: Storeshift.exe, through storeshift-launch.exe, on a
# pseudo-terminal (script), its trace on standard error into the run folder.
run_on_a_terminal() {
  RUN_STARTED=$(date +%s%N)
  EXPECTED_TRACE=()
  (cd "$CWD" && WINEDEBUG=-all,trace+msgbox exec script -qfec \
      "$WINE_PROGRAMS 'C:\\Tools\\storeshift-launch.exe' '$(winpath "$RUN/exit-code")' 'C:\\Tools\\Storeshift.exe' 2>'$RUN/trace'" \
      "$RUN/terminal" >/dev/null 2>&1 </dev/null) &
  RUN_PID=$!
}

# The lines of the terminal, its escape sequences and dots dropped, against
# the lines given.
expect_terminal_lines() {
  tail -n +2 "$RUN/terminal" | head -n -1 | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\.*$//' |
    sed '/^$/d' >"$RUN/terminal.lines"
  expect_lines "$RUN/terminal.lines" "$@"
}

case_interrupted_during_migrate() {
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "MIGRATE interrupt-and-finish"
  run_on_a_terminal
  box CONFIRM Return
  box MIGRATE_FAILED Return
  finish_run
  expect_exit $FAILED
  expect_terminal_lines "Stopping TARNService" "Attempting to roll back changes" "Starting TARNService" \
    "Rollback succeeded"
  expect_lines "$STATE/storectl-command-lines.log" "$MIGRATE_LINE"
  expect_on_access
  expect_no_database
  expect_service RUNNING
}

# The final start fails, and the CONFIG that the unwind runs for Access
# presses Ctrl+C: an interrupt during the unwind is recorded and ignored, and
# the unwind runs to its end.
case_interrupted_during_the_unwind() {
  FAIL_STARTS=1
  machine_fresh
  write_text "$STATE/storectl-exits.txt" "CONFIG#2 interrupt"
  run_on_a_terminal
  box CONFIRM Return
  box START_FAILED Return
  finish_run
  expect_exit $FAILED
  expect_terminal_lines "Stopping TARNService" "Starting TARNService" "Attempting to roll back changes" \
    "Starting TARNService" "Rollback succeeded"
  expect_lines "$STATE/storectl-command-lines.log" "$MIGRATE_LINE" "$CONFIG_LINE /USER: /PWD:" "$CONFIG_LINE"
  expect_on_access
  expect_no_database
  expect_service RUNNING
}

# The utility in the product's folder, beside TarnSystem.dll, started from a
# current directory that holds decoys of TarnSystem.dll, OrloConfigSupport.dll
# and STORECTL.exe: the loader takes TarnSystem.dll from the executable's
# folder before it would look in the current directory, and the utility's own
# searches never look there, so none of the decoys is loaded or run
# (finish_run), and the stored credentials come from the product's library
# (the decoy has none).
case_utility_in_the_product_folder() {
  stored_credentials
  machine_fresh
  cp "$UTILITY" "$PRODUCT/Storeshift.exe"
  UTILITY_WIN="$PRODUCT_WIN\\Storeshift.exe"
  CWD=$SYSTEM_LIBRARY_DECOY_CWD
  run_storeshift
  box CONFIRM Return
  box MIGRATED Return
  finish_run
  rm -f "$PRODUCT/Storeshift.exe"
  expect_exit 0
  expect_console '\r\nStopping TARNService..\r\nStarting TARNService..\r\n'
  expect_lines "$STATE/storectl-command-lines.log" "$MIGRATE_LINE /SRCUSER:tarnadmin /SRCPWD:********" \
    "$CONFIG_LINE /USER: /PWD:"
  grep -q 'password=matches' "$STATE/storectl-runs.log" || note_failure "MIGRATE did not get the stored password"
  expect_forward_done
}

# The folder the utility started in is moved away while the support library
# is being loaded (support-library-load.txt): the fallback of Windows 2000
# and XP, which has made the system folder current for the search, cannot
# make it current again. That counts as a failed load, as the same failure
# counts as a STORECTL that could not be started: the library box, nothing
# changed. The launcher stands in the folder itself, which Wine, like
# Windows, does not let anyone move; the folder above it Wine does let move
# (Windows would not), and that takes the utility's way back just the same.
case_current_directory_moved_during_the_library_search() {
  machine_fresh
  local moving=$WORK/moving moved=$WORK/moved
  rm -rf "$moving" "$moved"
  mkdir -p "$moving/cwd"
  cp "$BIN/storeshift-planted.exe" "$moving/cwd/STORECTL.exe"
  cp "$BIN/storeshift-planted-library.dll" "$moving/cwd/OrloConfigSupport.dll"
  write_text "$STATE/support-library-load.txt" "$(winpath "$moving")" "$(winpath "$moved")"
  CWD=$moving/cwd
  run_storeshift
  box SUPPORT_LIBRARY Return
  finish_run
  expect_exit $FAILED
  expect_console '\r\n'
  expect_lines "$STATE/support-library-load.log" "moved $(winpath "$moving")"
  expect_no_file "$STATE/support-calls.log"
  expect_no_file "$STATE/storectl-runs.log"
  expect_on_access
  expect_service RUNNING
}

# The utility started on the desktop of a window station without WSF_VISIBLE
# (storeshift-launch.exe --hidden-station), as from a service: no box is
# shown, the confirmation counts as refused, nothing changes.
case_no_visible_window_station() {
  LAUNCH_OPTIONS=--hidden-station
  machine_fresh
  run_storeshift
  finish_run
  echo "    the station: $(cat "$RUN/exit-code.station" 2>/dev/null)"
  expect_exit $FAILED
  expect_console '\r\n'
  expect_on_access
  expect_no_file "$STATE/support-calls.log"
  expect_service RUNNING
}
