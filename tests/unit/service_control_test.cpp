// Stopping and starting TARNService: console bytes, results, the journal
// entry, and both handles closed on every path (checked by the fixture).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "interrupts.h"
#include "journal.h"
#include "machine_fixture.h"
#include "service_control.h"

namespace {

enum Routine { kStop, kStart, kUndoStop, kUndoStart };

struct ServiceCase {
    const char* name;
    Routine routine;
    std::vector<std::pair<std::string, std::string>> files;  // services/TARNService/<file>, "faults", "boot-ticks"
    int result;
    std::string console;
    int journalEntries;
    const char* stateAfter;  // nullptr: not checked
    RollbackAction entry = &RollbackStopTARNService;  // the one entry, when there is one
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

std::string Dots(int count) { return std::string(count, '.'); }

class ServiceControlTest : public MachineTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceControlTest, Behaves) {
    const ServiceCase& c = GetParam();
    for (const auto& file : c.files) {
        // The fault file and the clock's start lie at the machine's top;
        // everything else is the service's.
        bool machineWide = file.first == "faults" || file.first == "boot-ticks";
        std::string path = machineWide ? file.first : "services/TARNService/" + file.first;
        WriteMachineFile(path, file.second);
    }
    CaptureConsole();

    int result = c.routine == kStop        ? StopTARNService()
                 : c.routine == kStart     ? StartTARNService()
                 : c.routine == kUndoStop  ? RollbackStopTARNService()
                                           : RollbackStartTARNService();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Console(), c.console);
    EXPECT_EQ(numRollBacks, c.journalEntries);
    if (c.journalEntries == 1) {
        EXPECT_EQ(Rollback[0], c.entry);
    }
    if (c.stateAfter != nullptr) {
        std::string state = ReadMachineFile("services/TARNService/state");
        EXPECT_EQ(state.substr(0, state.find('\n')), c.stateAfter);
    }
}

const char kStopping[] = "Stopping TARNService.";
const char kStarting[] = "Starting TARNService.";

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceControlTest,
    ::testing::Values(
        ServiceCase{"already_stopped", kStop, {{"state", "stopped"}}, 1, "", 0, "stopped"},
        ServiceCase{"stop_completes_at_once", kStop, {{"state", "running"}}, 1, std::string(kStopping) + "\r\n", 1,
                    "stopped"},
        ServiceCase{"fifth_poll_reports_stopped", kStop, {{"state", "running"}, {"stop-pending-polls", "4"}}, 1,
                    kStopping + Dots(5) + "\r\n", 1, "stopped"},
        ServiceCase{"query_fails_while_polling", kStop,
                    {{"state", "running"}, {"stop-pending-polls", "5"}, {"faults", "OsQueryServiceStatus 3"}},
                    0, kStopping + Dots(1) + "\r\n", 1, nullptr},
        // A stop that was taken and settles running again still leaves its
        // undo, a start, which finds the service running and leaves it.
        ServiceCase{"stop_settles_running", kStop,
                    {{"state", "running"}, {"stop-pending-polls", "2"}, {"stop-settles", "running"}}, 0,
                    kStopping + Dots(3) + "\r\n", 1, "running"},
        // The service takes the stop and reports it late: the request
        // returns it running, and the wait goes on through that state, a
        // dot for each query, until the service answers.
        ServiceCase{"stop_reported_late", kStop, {{"state", "running"}, {"stop-reports-late", "2"}}, 1,
                    kStopping + Dots(3) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_reported_late_then_pending", kStop,
                    {{"state", "running"}, {"stop-reports-late", "1"}, {"stop-pending-polls", "2"}}, 1,
                    kStopping + Dots(5) + "\r\n", 1, "stopped"},
        // Still running 30 s after the request (the floor of the stall
        // rule: a running service reports no check point): the answer at
        // the 31st query is just in time; one query later is too late, and
        // the stop fails with its undo recorded.
        ServiceCase{"stop_reported_late_just_in_time", kStop, {{"state", "running"}, {"stop-reports-late", "30"}}, 1,
                    kStopping + Dots(31) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_reported_too_late", kStop, {{"state", "running"}, {"stop-reports-late", "31"}}, 0,
                    kStopping + Dots(31) + "\r\n", 1, "running"},
        ServiceCase{"stop_taken_and_running_at_once", kStop, {{"state", "running"}, {"stop-settles", "running"}}, 0,
                    kStopping + Dots(31) + "\r\n", 1, "running"},
        // The answer is progress: a stop that then hangs is given the
        // floor again from there.
        ServiceCase{"stop_reported_late_then_hangs", kStop,
                    {{"state", "running"}, {"stop-reports-late", "20"}, {"hang", "stop"}}, 0,
                    kStopping + Dots(52) + "\r\n", 1, "stop-pending"},
        ServiceCase{"stop_reported_late_and_a_query_fails", kStop,
                    {{"state", "running"}, {"stop-reports-late", "3"}, {"faults", "OsQueryServiceStatus 3"}}, 0,
                    kStopping + Dots(1) + "\r\n", 1, "running"},
        ServiceCase{"stop_reported_late_and_interrupted", kStop,
                    {{"state", "running"}, {"stop-reports-late", "3"}, {"faults", "interrupt 1"}}, 0,
                    kStopping + Dots(1) + "\r\n", 1, "running"},
        // The service ends by itself while its stop is not yet reported:
        // it is stopped, and this call sent it the stop.
        ServiceCase{"service_ends_by_itself_during_a_late_stop", kStop,
                    {{"state", "running"}, {"stop-reports-late", "5"}, {"stops-by-itself", "3"}}, 1,
                    kStopping + Dots(2) + "\r\n", 1, "stopped"},
        // Ended by itself before the run's stop: found stopped, no undo.
        ServiceCase{"service_ended_by_itself_before_the_stop", kStop,
                    {{"state", "running"}, {"stops-by-itself", "1"}}, 1, "", 0, "stopped"},
        ServiceCase{"stop_refused_by_the_service", kStop, {{"state", "running"}, {"stop-refused", ""}}, 0,
                    std::string(kStopping) + "\r\n", 0, "running"},
        ServiceCase{"stop_request_refused", kStop, {{"state", "running"}, {"faults", "OsStopService *"}}, 0,
                    std::string(kStopping) + "\r\n", 0, "running"},
        // The request fails although the service stops: the stop is under
        // way as an accepted one, its undo recorded. The query after the
        // request stands for the status the request would have returned,
        // so it prints no dot.
        ServiceCase{"stop_request_fails_but_the_service_stops", kStop,
                    {{"state", "running"}, {"faults", "OsStopService 1 carried-out"}}, 1,
                    std::string(kStopping) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_request_fails_while_the_service_stops", kStop,
                    {{"state", "running"}, {"stop-pending-polls", "2"}, {"faults", "OsStopService 1 carried-out"}},
                    1, kStopping + Dots(2) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_request_fails_then_the_service_runs_again", kStop,
                    {{"state", "running"},
                     {"stop-pending-polls", "1"},
                     {"stop-settles", "running"},
                     {"faults", "OsStopService 1 carried-out"}},
                    0, kStopping + Dots(1) + "\r\n", 1, "running"},
        // The service ends inside its stop control: the request fails, the
        // manager still reports it running, and a poll later stopped. The
        // second look prints no dot.
        ServiceCase{"stop_request_fails_as_the_service_ends", kStop, {{"state", "running"}, {"ends-in-stop", ""}},
                    1, std::string(kStopping) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_request_fails_as_the_service_ends_and_the_second_look_fails", kStop,
                    {{"state", "running"}, {"ends-in-stop", ""}, {"faults", "OsQueryServiceStatus 3"}}, 0,
                    std::string(kStopping) + "\r\n", 1, "stopped"},
        // Nothing tells whether it stops: the undo, a start, does nothing to
        // a service that runs.
        ServiceCase{"stop_request_fails_and_the_status_is_unknown", kStop,
                    {{"state", "running"}, {"faults", "OsStopService 1 carried-out\nOsQueryServiceStatus 2"}}, 0,
                    std::string(kStopping) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_request_refused_and_the_status_is_unknown", kStop,
                    {{"state", "running"}, {"faults", "OsStopService 1\nOsQueryServiceStatus 2"}}, 0,
                    std::string(kStopping) + "\r\n", 1, "running"},
        ServiceCase{"not_installed", kStop, {}, 0, "", 0, nullptr},
        ServiceCase{"manager_refused", kStop, {{"state", "running"}, {"faults", "OsOpenServiceManager *"}}, 0, "",
                    0, "running"},
        ServiceCase{"service_open_refused", kStart, {{"state", "stopped"}, {"faults", "OsOpenService *"}}, 0, "",
                    0, "stopped"},
        ServiceCase{"first_query_refused", kStop, {{"state", "running"}, {"faults", "OsQueryServiceStatus 1"}}, 0,
                    "", 0, "running"},
        // Check point frozen: the wait ends once it has stalled longer than
        // the 30 s floor (the wait hint is 2 s here).
        ServiceCase{"stop_hangs", kStop, {{"state", "running"}, {"hang", "stop"}}, 0, kStopping + Dots(31) + "\r\n",
                    1, "stop-pending"},
        // A longer wait hint than the floor is honoured.
        ServiceCase{"stop_hangs_with_long_wait_hint", kStop,
                    {{"state", "running"}, {"hang", "stop"}, {"wait-hint", "45000"}}, 0, kStopping + Dots(46) + "\r\n",
                    1, "stop-pending"},
        // Progress that never ends stops at the ten-minute ceiling.
        ServiceCase{"stop_never_ends", kStop, {{"state", "running"}, {"stop-pending-polls", "100000"}}, 0,
                    kStopping + Dots(601) + "\r\n", 1, "stop-pending"},
        // The waits measure across the 32-bit tick count's wrap as anywhere.
        ServiceCase{"stop_across_the_tick_wrap", kStop,
                    {{"state", "running"}, {"stop-pending-polls", "4"}, {"boot-ticks", "4294965296"}}, 1,
                    kStopping + Dots(5) + "\r\n", 1, "stopped"},
        ServiceCase{"stop_hangs_across_the_tick_wrap", kStop,
                    {{"state", "running"}, {"hang", "stop"}, {"boot-ticks", "4294965296"}}, 0,
                    kStopping + Dots(31) + "\r\n", 1, "stop-pending"},
        ServiceCase{"already_running", kStart, {{"state", "running"}}, 1, "", 0, "running"},
        ServiceCase{"start_with_two_pending_polls", kStart, {{"state", "stopped"}, {"start-pending-polls", "2"}}, 1,
                    kStarting + Dots(2) + "\r\n", 0, "running"},
        // A start that was asked for and not seen running leaves the undo
        // that waits it out and takes the service down: wherever it ended,
        // it may still come up on a configuration the unwind takes back.
        // The undo finds a stopped service stopped and prints nothing.
        ServiceCase{"start_ends_stopped", kStart,
                    {{"state", "stopped"}, {"start-pending-polls", "2"}, {"start-settles", "stopped"}}, 0,
                    kStarting + Dots(2) + "\r\n", 1, "stopped", &RollbackStartTARNService},
        ServiceCase{"start_refused", kStart, {{"state", "stopped"}, {"faults", "OsStartService *"}}, 0,
                    std::string(kStarting) + "\r\n", 1, "stopped", &RollbackStartTARNService},
        ServiceCase{"start_refused_by_the_service", kStart, {{"state", "stopped"}, {"start-refused", ""}}, 0,
                    std::string(kStarting) + "\r\n", 1, "stopped", &RollbackStartTARNService},
        ServiceCase{"start_hangs", kStart, {{"state", "stopped"}, {"hang", "start"}}, 0,
                    kStarting + Dots(31) + "\r\n", 1, "start-pending", &RollbackStartTARNService},
        // Still progressing at the ten-minute ceiling.
        ServiceCase{"start_reaches_the_ceiling", kStart, {{"state", "stopped"}, {"start-pending-polls", "700"}}, 0,
                    kStarting + Dots(601) + "\r\n", 1, "start-pending", &RollbackStartTARNService},
        ServiceCase{"start_query_fails_while_polling", kStart,
                    {{"state", "stopped"}, {"start-pending-polls", "5"}, {"faults", "OsQueryServiceStatus 4"}}, 0,
                    kStarting + Dots(1) + "\r\n", 1, "start-pending", &RollbackStartTARNService},
        // The request fails although the service starts: its state decides.
        ServiceCase{"start_request_fails_but_the_service_starts", kStart,
                    {{"state", "stopped"}, {"start-pending-polls", "2"}, {"faults", "OsStartService 1 carried-out"}},
                    1, kStarting + Dots(2) + "\r\n", 0, "running"},
        ServiceCase{"start_request_fails_and_the_status_is_unknown", kStart,
                    {{"state", "stopped"},
                     {"faults", "OsStartService 1 carried-out\nOsQueryServiceStatus 2"}},
                    0, std::string(kStarting) + "\r\n", 1, "running", &RollbackStartTARNService},
        // The undo of a stop starts the service and records nothing, even
        // when the start does not come up.
        ServiceCase{"undoing_a_stop_records_nothing", kUndoStop, {{"state", "stopped"}, {"hang", "start"}}, 0,
                    kStarting + Dots(31) + "\r\n", 0, "start-pending"},
        ServiceCase{"undoing_a_stop_starts_the_service", kUndoStop, {{"state", "stopped"}, {"start-pending-polls", "1"}},
                    1, kStarting + Dots(1) + "\r\n", 0, "running"},
        // A stop still pending is waited out before the start request,
        // which a stopping service would refuse.
        ServiceCase{"start_waits_out_a_pending_stop", kStart,
                    {{"state", "stop-pending"}, {"stop-pending-polls", "2"}, {"start-pending-polls", "1"}}, 1,
                    kStarting + Dots(2) + Dots(1) + "\r\n", 0, "running"},
        ServiceCase{"start_after_a_stop_that_settles_running", kStart,
                    {{"state", "stop-pending"}, {"stop-pending-polls", "1"}, {"stop-settles", "running"}}, 1,
                    kStarting + Dots(1) + "\r\n", 0, "running"},
        // A stop request to a service still starting would be refused: the
        // start is waited out, then the service stopped.
        ServiceCase{"stop_waits_out_a_pending_start", kStop,
                    {{"state", "start-pending"}, {"start-pending-polls", "2"}}, 1, kStopping + Dots(2) + "\r\n", 1,
                    "stopped"},
        // A start that comes up while an interrupt is recorded is called
        // off: it fails and leaves the undo that takes the service down.
        ServiceCase{"start_while_interrupted", kStart, {{"state", "stopped"}, {"faults", "interrupt 1"}}, 0,
                    std::string(kStarting) + "\r\n", 1, "running", &RollbackStartTARNService},
        ServiceCase{"undoing_a_start_waits_it_out_and_stops", kUndoStart,
                    {{"state", "start-pending"}, {"start-pending-polls", "2"}, {"stop-pending-polls", "1"}}, 1,
                    kStopping + Dots(2) + Dots(2) + "\r\n", 0, "stopped"},
        // The unwind's stop waits for a late answer as the run's own does.
        ServiceCase{"undoing_a_start_whose_stop_is_reported_late", kUndoStart,
                    {{"state", "running"}, {"stop-reports-late", "2"}}, 1, kStopping + Dots(3) + "\r\n", 0,
                    "stopped"},
        ServiceCase{"undoing_a_start_of_a_stopped_service", kUndoStart, {{"state", "stopped"}}, 1, "", 0,
                    "stopped"},
        ServiceCase{"undoing_a_start_whose_stop_request_fails_but_acts", kUndoStart,
                    {{"state", "running"}, {"stop-pending-polls", "1"}, {"faults", "OsStopService 1 carried-out"}}, 1,
                    kStopping + Dots(1) + "\r\n", 0, "stopped"},
        // A start already pending gets no second request, only the wait.
        ServiceCase{"start_already_pending_is_waited_for", kStart,
                    {{"state", "start-pending"}, {"start-pending-polls", "2"}, {"faults", "OsStartService *"}}, 1,
                    kStarting + Dots(2) + "\r\n", 0, "running"}),
    [](const ::testing::TestParamInfo<ServiceCase>& row) { return std::string(row.param.name); });

// A stop the service took and had not answered when an interrupt cut its
// wait short: the service may still stop after the run. The unwind's start
// finds it running, waits for its answer (which here comes two polls
// later), and starts it again, so that it is running at the end.
class LateStopCutShortTest : public MachineTest {};

TEST_F(LateStopCutShortTest, UndoWaitsForTheAnswerThenStartsTheService) {
    WriteMachineFile("services/TARNService/state", "running");
    WriteMachineFile("services/TARNService/stop-reports-late", "3");
    WriteMachineFile("faults", "interrupt 1");
    CaptureConsole();
    EXPECT_EQ(StopTARNService(), 0);
    ASSERT_EQ(numRollBacks, 1);
    IgnoreInterrupts();
    EXPECT_EQ(RollbackStopTARNService(), 1);
    EXPECT_EQ(Console(), kStopping + Dots(1) + "\r\n" + kStarting + Dots(2) + "\r\n");
    EXPECT_EQ(ReadMachineFile("services/TARNService/state"), "running\n");
    EXPECT_FALSE(MachineFileExists("services/TARNService/stop-unreported"));
}

// Only a wait cut short leaves the answer pending: a stop that went on
// running for the whole bound has settled running, and its undo leaves it.
TEST_F(LateStopCutShortTest, StopRunningForTheWholeBoundIsLeftRunning) {
    WriteMachineFile("services/TARNService/state", "running");
    WriteMachineFile("services/TARNService/stop-settles", "running");
    CaptureConsole();
    EXPECT_EQ(StopTARNService(), 0);
    EXPECT_EQ(RollbackStopTARNService(), 1);
    EXPECT_EQ(Console(), kStopping + Dots(31) + "\r\n");
}

}  // namespace
