// The service control manager over services/<name>/.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// Drives a simulated service control manager whose services are folders: the state file holds the
// current state, and files beside it decide how a request unfolds. A test writes those files,
// opens the manager and then the service, sends a stop or start, and queries until the state
// settles. Queries are not passive, since each one can move a pending service on, so their number
// and order are part of what is tested. The later tests add injected faults, states left by
// another process and misuse of handles.
enum Request { kStop, kStart };

// The three fields of OsServiceStatus that the tests compare, in a type that has the equality and
// printing GoogleTest needs for a readable failure.
struct Status {
    uint32_t state;
    uint32_t checkPoint;
    uint32_t waitHint;
};

bool operator==(const Status& a, const Status& b) {
    return a.state == b.state && a.checkPoint == b.checkPoint && a.waitHint == b.waitHint;
}

void PrintTo(const Status& s, std::ostream* out) {
    *out << "{state " << s.state << ", check point " << s.checkPoint << ", wait hint "
         << s.waitHint << "}";
}

// A settled state carries no progress, so its check point and wait hint are both 0.
const Status kStopped{OS_SERVICE_STOPPED, 0, 0};
const Status kRunning{OS_SERVICE_RUNNING, 0, 0};
// The default hint of 2000 is what a service without a wait-hint file reports.
Status StopPending(uint32_t checkPoint, uint32_t waitHint = 2000) {
    return {OS_SERVICE_STOP_PENDING, checkPoint, waitHint};
}
Status StartPending(uint32_t checkPoint, uint32_t waitHint = 2000) {
    return {OS_SERVICE_START_PENDING, checkPoint, waitHint};
}

struct ServiceCase {
    const char* label;
    std::map<std::string, std::string> files;  // of services/TARNService/
    Request request;
    int accepted;
    // Compared only for a stop that is accepted; start cases and refused stops leave it empty.
    Status fromStop;               // the status a stop request returns
    std::vector<Status> queries;   // what the queries after the request report
    // Given without a line end, which the test strips from the file before comparing.
    const char* finalState;        // the state file afterwards
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.label; }

class Service : public SandboxTest, public testing::WithParamInterface<ServiceCase> {};

TEST_P(Service, BehavesAsItsFilesSay) {
    const ServiceCase& c = GetParam();
    // A service exists through its folder, so this is needed for the case that has no files at
    // all.
    machine.makeFolder("services/TARNService");
    for (const auto& [name, content] : c.files) machine.write("services/TARNService/" + name, content);

    OsService manager = OsOpenServiceManager();
    ASSERT_NE(manager, nullptr);
    // The folder is TARNService, so each case also relies on names matching without regard to
    // case.
    OsService service = OsOpenService(manager, "tarnservice");
    ASSERT_NE(service, nullptr);
    if (c.request == kStop) {
        // Values no case expects, so an accepted stop that leaves the status unfilled fails the
        // comparison.
        OsServiceStatus status{99, 99, 99};
        ASSERT_EQ(OsStopService(service, &status), c.accepted);
        if (c.accepted) EXPECT_EQ((Status{status.currentState, status.checkPoint, status.waitHint}), c.fromStop);
    } else {
        // A start returns no status. Its check point 1 therefore goes unseen, and the first query
        // of an advancing start reports 2.
        ASSERT_EQ(OsStartService(service), c.accepted);
    }
    // Exactly as many queries as listed, since one more could move a pending service on and change
    // the final state file.
    for (size_t i = 0; i < c.queries.size(); ++i) {
        OsServiceStatus status{};
        ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
        EXPECT_EQ((Status{status.currentState, status.checkPoint, status.waitHint}), c.queries[i])
            << "query " << i + 1;
    }
    std::string state = machine.read("services/TARNService/state");
    // The control writes the state with a line end, while a file it has not touched keeps the
    // test's own text, which may have none.
    if (!state.empty() && state.back() == '\n') state.pop_back();
    EXPECT_EQ(state, c.finalState);
    OsCloseService(service);
    OsCloseService(manager);
}

using Files = std::map<std::string, std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, Service,
    testing::Values(
        ServiceCase{"StopAtOnce", Files{{"state", "running"}}, kStop, 1, kStopped,
                    {kStopped}, "stopped"},
        ServiceCase{"StopPendingThreeQueries",
                    Files{{"state", "running\n"}, {"stop-pending-polls", "3"}}, kStop, 1,
                    StopPending(1), {StopPending(2), StopPending(3), StopPending(4), kStopped, kStopped},
                    "stopped"},
        ServiceCase{"StopSettlesRunning",
                    Files{{"state", "running"}, {"stop-pending-polls", "1"}, {"stop-settles", "running"}},
                    kStop, 1, StopPending(1), {StopPending(2), kRunning}, "running"},
        ServiceCase{"StopOfPausedService", Files{{"state", "paused"}}, kStop, 1, kStopped, {},
                    "stopped"},
        ServiceCase{"StopHangs",
                    Files{{"state", "running"}, {"hang", ""}, {"wait-hint", "5000"}}, kStop, 1,
                    StopPending(1, 5000),
                    {StopPending(1, 5000), StopPending(1, 5000), StopPending(1, 5000)},
                    "stop-pending"},
        ServiceCase{"HangOnlyForStarts",
                    Files{{"state", "running"}, {"hang", "start"}}, kStop, 1, kStopped, {kStopped},
                    "stopped"},
        // Taken and reported late: the request and the next two queries
        // still report running (the state file says so meanwhile), then
        // the stop goes on as if the request had just returned.
        ServiceCase{"StopReportedLate", Files{{"state", "running"}, {"stop-reports-late", "2"}}, kStop, 1,
                    kRunning, {kRunning, kRunning, kStopped, kStopped}, "stopped"},
        ServiceCase{"StopReportedLateThenPending",
                    Files{{"state", "running"}, {"stop-reports-late", "1"}, {"stop-pending-polls", "2"}}, kStop, 1,
                    kRunning, {kRunning, StopPending(1), StopPending(2), StopPending(3), kStopped}, "stopped"},
        ServiceCase{"StopNotYetReported", Files{{"state", "running"}, {"stop-reports-late", "3"}}, kStop, 1,
                    kRunning, {kRunning, kRunning}, "running"},
        ServiceCase{"StopReportedLateOfPausedService", Files{{"state", "paused"}, {"stop-reports-late", "1"}}, kStop,
                    1, {OS_SERVICE_PAUSED, 0, 0}, {{OS_SERVICE_PAUSED, 0, 0}, kStopped}, "stopped"},
        ServiceCase{"StopRefusedByTheService", Files{{"state", "running"}, {"stop-refused", ""}}, kStop, 0, {},
                    {kRunning}, "running"},
        ServiceCase{"StartRefusedByTheService", Files{{"state", "stopped"}, {"start-refused", ""}}, kStart, 0, {}, {kStopped}, "stopped"},
        // Refusing one request says nothing of the other.
        ServiceCase{"StopRefusalAllowsStarts", Files{{"stop-refused", ""}}, kStart, 1, {}, {kRunning}, "running"},
        ServiceCase{"StartRefusalAllowsStops", Files{{"state", "running"}, {"start-refused", ""}}, kStop, 1,
                    kStopped, {kStopped}, "stopped"},
        ServiceCase{"StartAtOnce", Files{}, kStart, 1, {}, {kRunning}, "running"},
        ServiceCase{"StartPendingTwoQueries",
                    Files{{"state", "stopped"}, {"start-pending-polls", "2"}}, kStart, 1, {},
                    {StartPending(2), StartPending(3), kRunning}, "running"},
        ServiceCase{"StartSettlesStopped",
                    Files{{"start-pending-polls", "1"}, {"start-settles", "stopped"}}, kStart, 1, {},
                    {StartPending(2), kStopped}, "stopped"},
        ServiceCase{"StartHangs", Files{{"hang", "start"}}, kStart, 1, {},
                    {StartPending(1), StartPending(1)}, "start-pending"},
        ServiceCase{"StopOfStoppedRefused", Files{{"state", "stopped"}}, kStop, 0, {}, {kStopped},
                    "stopped"},
        ServiceCase{"StopWhilePendingRefused", Files{{"state", "start-pending"}, {"hang", ""}},
                    kStop, 0, {}, {StartPending(1)}, "start-pending"},
        ServiceCase{"StartOfRunningRefused", Files{{"state", "running"}}, kStart, 0, {},
                    {kRunning}, "running"},
        ServiceCase{"StartOfPausedRefused", Files{{"state", "paused"}}, kStart, 0, {},
                    {{OS_SERVICE_PAUSED, 0, 0}}, "paused"}),
    [](const testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.label); });

TEST_F(SandboxTest, ServiceFaultsRefuseRequests) {
    machine.write("services/TARNService/state", "running");
    // A rule names a routine and which of its calls to fail: the star covers both stops here, the
    // 1 just the first start.
    machine.write("faults", "OsStopService *\nOsStartService 1\n");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(machine.read("services/TARNService/state"), "running");
    // The stop never got through, so the test sets the state itself; a start of a running service
    // would be refused anyway and prove nothing about the rule.
    machine.write("services/TARNService/state", "stopped");
    EXPECT_EQ(OsStartService(service), 0);
    EXPECT_EQ(OsStartService(service), 1);
    OsCloseService(service);
    OsCloseService(manager);
}

// "carried-out": the named request does its work and still returns 0,
// leaving the caller's status untouched; other calls, and routines that
// are no requests, are not affected; a plain failure of the same call wins.
TEST_F(SandboxTest, ServiceRequestCarriedOutButReportedFailed) {
    machine.write("services/TARNService/state", "running");
    machine.write("services/TARNService/stop-pending-polls", "1");
    // The numbers count calls of each routine separately, refused and failed ones included. The
    // four starts and two stops below are placed to meet their rules, so adding or removing a call
    // shifts all later ones.
    machine.write("faults",
                  "OsStopService 1 carried-out\nOsStartService 2 carried-out\nOsStartService 2\n"
                  "OsStartService 3 carried-out\nOsStartService 4 carried-out\nOsQueryServiceStatus 1 carried-out\n"
                  "OsStopService 2 refused\n");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{77, 77, 77};
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(status.currentState, 77u);
    // The 0 came back although the work was done: the file already shows the pending stop. A
    // caller has to query to learn the real state.
    EXPECT_EQ(machine.read("services/TARNService/state"), "stop-pending\n");
    // Not a request: the carried-out line does not parse and the query works.
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOP_PENDING));
    // One pending poll was configured and the query before used it up.
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));

    EXPECT_EQ(OsStartService(service), 1);  // the first start: no rule
    // Makes the second start acceptable in itself, so that its failure can come from the rules
    // alone.
    machine.write("services/TARNService/state", "stopped");
    EXPECT_EQ(OsStartService(service), 0);  // both rules name it: plain failure
    EXPECT_EQ(machine.read("services/TARNService/state"), "stopped");
    EXPECT_EQ(OsStartService(service), 0);  // carried out
    EXPECT_EQ(machine.read("services/TARNService/state"), "running\n");
    // A request the service refuses (it runs already) has nothing to carry
    // out.
    EXPECT_EQ(OsStartService(service), 0);
    EXPECT_EQ(machine.read("services/TARNService/state"), "running\n");
    // The second stop's line has an unknown third word: skipped.
    machine.write("services/TARNService/stop-pending-polls", "0");
    // With the polls now 0 the stop completes at once and its own status already says stopped.
    EXPECT_EQ(OsStopService(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    OsCloseService(service);
    OsCloseService(manager);
}

// ends-in-stop: the stop request fails, the service is stopped at once
// (another process sees it so), and this process's next query still
// reports it running; the one after, stopped. A start then works as usual.
TEST_F(SandboxTest, ServiceEndingInItsStopControlIsNoticedLate) {
    machine.write("services/TARNService/state", "running");
    machine.write("services/TARNService/ends-in-stop", "");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{77, 77, 77};
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(status.currentState, 77u);
    // Read before any query, because the file has to show the end at once while this process still
    // gets one outdated answer.
    EXPECT_EQ(machine.read("services/TARNService/state"), "stopped\n");
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    // Shows that the outdated answer was used up: a service still taken for running would refuse
    // the start.
    EXPECT_EQ(OsStartService(service), 1);
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    OsCloseService(service);
    OsCloseService(manager);
}

// The refusals name the causes Windows gives: a service that does not
// accept the stop control, and one whose start type is disabled.
TEST_F(SandboxTest, ServiceRefusalsLeaveTheirErrors) {
    machine.write("services/TARNService/state", "running");
    machine.write("services/TARNService/stop-refused", "");
    machine.write("services/TARNService/start-refused", "");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(OsLastError(), 1052u);  // ERROR_INVALID_SERVICE_CONTROL
    machine.write("services/TARNService/state", "stopped");
    EXPECT_EQ(OsStartService(service), 0);
    EXPECT_EQ(OsLastError(), 1058u);  // ERROR_SERVICE_DISABLED
    OsCloseService(service);
    OsCloseService(manager);
}

// stops-by-itself N: the Nth query of this process, or the first after it
// that finds the service running, finds it ended, with its exit code; it
// ends once, so a start afterwards brings it up for good. Queries by
// another handle count alike, since they ask the same manager.
TEST_F(SandboxTest, ServiceStoppingByItself) {
    machine.write("services/TARNService/stops-by-itself", "3");
    machine.write("services/TARNService/exit-code", "1067");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    OsService second = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    ASSERT_NE(second, nullptr);
    OsServiceStatus status{};
    // Stopped at the first two queries: nothing to end.
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    ASSERT_EQ(OsStartService(service), 1);
    ASSERT_EQ(OsQueryServiceStatus(second, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    EXPECT_EQ(status.win32ExitCode, 1067u);
    EXPECT_EQ(machine.read("services/TARNService/state"), "stopped\n");
    ASSERT_EQ(OsStartService(service), 1);
    for (int query = 0; query < 3; ++query) {
        ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
        EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    }
    OsCloseService(second);
    OsCloseService(service);
    OsCloseService(manager);
}

// A start-pending service is not running: it ends at the first query that
// finds it up.
TEST_F(SandboxTest, ServiceStoppingByItselfWaitsUntilItRuns) {
    machine.write("services/TARNService/state", "stopped");
    machine.write("services/TARNService/start-pending-polls", "2");
    machine.write("services/TARNService/stops-by-itself", "1");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(OsStartService(service), 1);
    OsServiceStatus status{};
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_START_PENDING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_START_PENDING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    machine.write("services/TARNService/state", "running");
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    OsCloseService(service);
    OsCloseService(manager);
}

// A stop taken but not yet reported is dropped when the service ends by
// itself meanwhile: it stays stopped, and nothing begins the stop later.
TEST_F(SandboxTest, ServiceStoppingByItselfDuringALateStop) {
    machine.write("services/TARNService/state", "running");
    machine.write("services/TARNService/stop-reports-late", "3");
    machine.write("services/TARNService/stop-pending-polls", "2");
    machine.write("services/TARNService/stops-by-itself", "2");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    ASSERT_EQ(OsStopService(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    for (int query = 0; query < 4; ++query) {
        ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
        EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED)) << "query " << query + 2;
    }
    EXPECT_EQ(machine.read("services/TARNService/state"), "stopped\n");
    OsCloseService(service);
    OsCloseService(manager);
}

// The service goes on with a stop it took when the process that asked
// ends: the machine keeps it, and the next process's queries see it
// reported late as well, then stopped.
TEST_F(SandboxTest, StopReportedLateOutlivesTheProcessThatAsked) {
    machine.write("services/TARNService/state", "running");
    machine.write("services/TARNService/stop-reports-late", "2");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    ASSERT_EQ(OsStopService(service, &status), 1);
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING));
    OsCloseService(service);
    OsCloseService(manager);
    EXPECT_TRUE(machine.exists("services/TARNService/stop-unreported"));

    SandboxReset();  // another process
    manager = OsOpenServiceManager();
    service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(OsStartService(service), 0);  // it runs, as far as anyone can see
    for (int query = 0; query < 2; ++query) {
        ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
        EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_RUNNING)) << "query " << query + 1;
    }
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    EXPECT_EQ(machine.read("services/TARNService/state"), "stopped\n");
    EXPECT_FALSE(machine.exists("services/TARNService/stop-unreported"));
    OsCloseService(service);
    OsCloseService(manager);
}

// This process sends no request and meets a stop already under way. The poll count starts afresh
// from its first query, so one poll gives one pending answer and then stopped.
TEST_F(SandboxTest, PendingStateLeftByAnotherProcessCountsAgain) {
    machine.write("services/TARNService/state", "stop-pending");
    machine.write("services/TARNService/stop-pending-polls", "1");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOP_PENDING));
    ASSERT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    OsCloseService(service);
    OsCloseService(manager);
}

TEST_F(SandboxTest, OpeningNeedsTheServiceFolder) {
    machine.write("services/Other/state", "running");
    OsService manager = OsOpenServiceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OsOpenService(manager, "TARNService"), nullptr);
    // A path is no service name, and neither is the empty name in the next check, which would
    // otherwise point at the services folder itself.
    EXPECT_EQ(OsOpenService(manager, "..\\Other"), nullptr);
    EXPECT_EQ(OsOpenService(manager, ""), nullptr);
    EXPECT_EQ(OsOpenService(nullptr, "Other"), nullptr);
    OsService other = OsOpenService(manager, "OTHER");
    EXPECT_NE(other, nullptr);
    // Both kinds of handle have the type OsService, so the compiler cannot catch a mix-up and the
    // calls have to refuse the wrong kind at run time.
    EXPECT_EQ(OsOpenService(other, "Other"), nullptr);  // a service is no manager
    OsServiceStatus status{};
    EXPECT_EQ(OsQueryServiceStatus(manager, &status), 0);  // nor a manager a service
    OsCloseService(other);
    OsCloseService(manager);
}

// A state word the control does not know must make the query return 0. Reading it as some default,
// such as stopped, would let a caller act on a state the service is not in.
TEST_F(SandboxTest, UnreadableStateFailsTheQuery) {
    machine.write("services/TARNService/state", "sleeping");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    OsServiceStatus status{};
    EXPECT_EQ(OsQueryServiceStatus(service, &status), 0);
    OsCloseService(service);
    OsCloseService(manager);
}

}  // namespace
