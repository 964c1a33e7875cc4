// The simulated MSDE server of the machine: which instances are installed and
// whether they start, the databases on each and where their files lie, and
// where the product's local host cache is. Kept in the state folder:
//   msde-instances.txt   "<instance> usable" or "<instance> cannot-start", one a line
//   msde-databases.txt   "<instance>\t<database>\t<data file>\t<log file>", one a line
//   local-host-cache.txt "Access" or the instance's name
// Instance and database names match without regard to case, as SQL Server's
// default collation does.
#ifndef STORESHIFT_TESTBED_MSDE_SERVER_H
#define STORESHIFT_TESTBED_MSDE_SERVER_H

#include <string>
#include <vector>

#define TESTBED_INSTANCES_FILE "msde-instances.txt"
#define TESTBED_DATABASES_FILE "msde-databases.txt"
#define TESTBED_HOST_CACHE_FILE "local-host-cache.txt"

enum TestbedInstanceState { TESTBED_INSTANCE_ABSENT, TESTBED_INSTANCE_USABLE, TESTBED_INSTANCE_CANNOT_START };

struct TestbedInstance {
    std::string name;
    TestbedInstanceState state;
};

struct TestbedDatabase {
    std::string instance;
    std::string name;
    std::string dataFile;  // Windows paths
    std::string logFile;
};

std::vector<TestbedInstance> TestbedLoadInstances(void);
int TestbedSaveInstances(const std::vector<TestbedInstance>& instances);

// The instance's state; *installed receives how many instances are installed.
TestbedInstanceState TestbedFindInstance(const std::string& name, int* installed);

std::vector<TestbedDatabase> TestbedLoadDatabases(void);
int TestbedSaveDatabases(const std::vector<TestbedDatabase>& databases);

// The database of that name on that instance. false when there is none.
bool TestbedFindDatabase(const std::string& instance, const std::string& name, TestbedDatabase* found);

// "Access", an instance name, or the empty text when nothing was ever built.
std::string TestbedHostCachePlace(void);
int TestbedSetHostCachePlace(const std::string& place);

#endif
