// Any command line and any active DSN path: parsing, the derived DSN names,
// the database file paths and the formatted box text stay inside their
// buffers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "active_dsn.h"
#include "console.h"
#include "options.h"
#include "settings.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NUL bytes split the input into arguments; the first is the DSN path.
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = input.find('\0', start)) != std::string::npos; start = end + 1)
        pieces.push_back(input.substr(start, end - start));
    pieces.push_back(input.substr(start));

    std::string path = pieces[0].substr(0, DSN_NAME_SIZE - 1);
    memcpy(ActiveDSN, path.c_str(), path.size() + 1);
    DeriveDsnNames();

    std::vector<char*> argv;
    static char program[] = "Storeshift";
    argv.push_back(program);
    for (size_t i = 1; i < pieces.size(); ++i) argv.push_back(&pieces[i][0]);
    InstanceName = DEFAULT_INSTANCE_NAME;
    DatabaseName = DEFAULT_DATABASE_NAME;
    ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());

    char dataFile[OS_MAX_PATH];
    const char* parts[] = {ActiveDSN, "\\", DatabaseName, ".mdf"};
    JoinText(dataFile, sizeof dataFile, parts, 4);

    wchar_t text[260];
    FormatMessageText(text, 260, L"MSDE instance is not installed: %S\nInstall MSDE and try again.", InstanceName);
    return 0;
}
