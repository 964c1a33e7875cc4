/*
 * Judges a run by the last section of its log, which LastLogSection cuts out for both checks.
 * CheckRunLog holds the section's verdict against the console and the exit code, then looks for
 * expected pieces in order; ReadRunLogTable reads such pieces by row. CompareWithExample goes line
 * by line instead, against an example such as ReadReadmeRunLogExample takes from the readme, with
 * times and paths evened out. The checks return an empty string for a match and otherwise say what
 * differs, while the two readers report through problem. No state is kept between calls.
 */
#include "run_log_check.h"

#include <string.h>

#include <fstream>
#include <sstream>

const char kRunLogBesideTheProgram[] = "drive_c/Program Files/Vantrel/TARN/Storeshift.log";

namespace {

// Opens a section's header line. LastLogSection finds sections by it, and Normalised recognises
// the header by it.
const char kSectionMark[] = "=== Storeshift run ";
// On a testbed machine both folders of run_logs.txt are the product's.
const char kProductFolderWindows[] = "C:\\Program Files\\Vantrel\\TARN";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The verdict a console calls for: exit 0 "Finished"; an unwind's own line;
// else an abort or a failure that had nothing to undo.
bool VerdictFits(const std::string& verdict, const std::string& console, int exitCode) {
    // Comes before the console is searched: a run that first undoes an earlier, ended one prints
    // "Rollback succeeded." too, yet exits with 0 and has to say "Finished".
    if (exitCode == 0) return verdict == "Finished";
    // Asked before the success line, so a console holding both calls for the failed verdict.
    if (Contains(console, "Rollback failed.")) return verdict == "Rollback failed.";
    if (Contains(console, "Rollback succeeded.")) return verdict == "Rollback succeeded.";
    // With neither rollback line the console does not tell these three apart here, so each of them
    // is accepted.
    return verdict == "Action aborted." || verdict == "Failed; nothing to undo." ||
           verdict == "Usage text shown: the command line was not accepted.";
}

}  // namespace

// A "row NAME" line opens a row, and the lines under it, indented by two blanks, are its pieces in
// file order. Blank lines and those starting with "#" are skipped. A repeated row, a piece before
// the first row or any other line sets problem and returns an empty map, not the part read so far.
std::map<std::string, std::vector<std::string>> ReadRunLogTable(std::string* problem) {
    std::map<std::string, std::vector<std::string>> rows;
    std::ifstream in(STORESHIFT_RUN_LOG_TABLE);
    if (!in) {
        *problem = std::string("cannot read ") + STORESHIFT_RUN_LOG_TABLE;
        return {};
    }
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("row ", 0) == 0) {
            current = line.substr(4);
            if (rows.count(current)) {
                *problem = "row " + current + " twice";
                return {};
            }
            // Naming the key creates the row, so one without pieces is still in the map and a
            // repeat of it is noticed.
            rows[current];
        } else if (line.rfind("  ", 0) == 0 && !current.empty()) {
            // Just the two leading blanks are cut; further ones belong to the piece and have to
            // occur in the log line.
            std::string piece = line.substr(2);
            // Replaces each occurrence, so "{DSN_FOLDER}\a" becomes "C:\Program
            // Files\Vantrel\TARN\a". The search starts over every time and ends because the
            // folder's text holds no placeholder.
            for (const char* name : {"{DSN_FOLDER}", "{DRIVER_FOLDER}"})
                for (size_t at; (at = piece.find(name)) != std::string::npos;)
                    piece.replace(at, strlen(name), kProductFolderWindows);
            rows[current].push_back(piece);
        } else {
            *problem = "cannot read the line: " + line;
            return {};
        }
    }
    return rows;
}

std::vector<std::string> LastLogSection(const std::string& log) {
    std::vector<std::string> lines;
    // A section starts where a line starts with the mark; the mark may stand
    // in a line too (a logged command line can hold it).
    size_t start = log.rfind(kSectionMark);
    // Steps back to earlier marks until one opens a line. Position 0 counts as a line start and is
    // tested first, as log[start - 1] has no character there.
    while (start != std::string::npos && start != 0 && log[start - 1] != '\n')
        start = log.rfind(kSectionMark, start - 1);
    if (start == std::string::npos) return lines;
    // The last section runs to the end of the log, its header being the first line returned.
    std::istringstream in(log.substr(start));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

bool IsDigits(const std::string& text, size_t at, size_t count) {
    // A line too short for the digits fails here, before it is indexed. Normalised relies on this:
    // each compare follows a digit check that proves the line reaches that position.
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// A line with what differs from run to run replaced: the time of day that
// opens it, the header's date and time, the program's path as typed.
std::string Normalised(const std::string& line) {
    // "12:34:56.789 Unwind" becomes "<time> Unwind": the time takes twelve characters, and the
    // blank after it is kept.
    if (IsDigits(line, 0, 2) && line.compare(2, 1, ":") == 0 && IsDigits(line, 3, 2) && line.compare(5, 1, ":") == 0 &&
        IsDigits(line, 6, 2) && line.compare(8, 1, ".") == 0 && IsDigits(line, 9, 3) && line.compare(12, 1, " ") == 0)
        return "<time>" + line.substr(12);
    if (line.rfind(kSectionMark, 0) == 0) return std::string(kSectionMark) + "<date and time> ===";
    const std::string commandLine = "Command line: ";
    if (line.rfind(commandLine, 0) == 0) {
        // The program's path counts as ending at the first blank, so "Command line: a.exe /REVERT"
        // becomes "Command line: <program> /REVERT". The arguments stay and are compared.
        size_t programEnd = line.find(' ', commandLine.size());
        return commandLine + "<program>" + (programEnd == std::string::npos ? "" : line.substr(programEnd));
    }
    return line;
}

}  // namespace

bool ReadReadmeRunLogExample(std::string* scenario, std::vector<std::string>* lines, std::string* problem) {
    std::ifstream in(STORESHIFT_README, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string readme = text.str();
    // Each search starts where the one before it matched and passes npos on, so the single test of
    // blockEnd covers them all. A readme that cannot be opened reads as empty text and ends there
    // too, with scenario and lines untouched.
    size_t section = readme.find("### The run log, Storeshift.log");
    const std::string named = "(the scenario `";
    size_t name = section == std::string::npos ? std::string::npos : readme.find(named, section);
    size_t nameEnd = name == std::string::npos ? std::string::npos : readme.find('`', name + named.size());
    size_t block = nameEnd == std::string::npos ? std::string::npos : readme.find("\n```\n", nameEnd);
    // The fence with its two line ends is five characters long, so block + 5 is the start of the
    // example's first line.
    size_t blockEnd = block == std::string::npos ? std::string::npos : readme.find("\n```\n", block + 5);
    if (blockEnd == std::string::npos) {
        *problem = std::string(STORESHIFT_README) + " holds no example of the run log that names its scenario";
        return false;
    }
    *scenario = readme.substr(name + named.size(), nameEnd - name - named.size());
    lines->clear();
    std::istringstream body(readme.substr(block + 5, blockEnd - block - 5));
    for (std::string line; std::getline(body, line);) lines->push_back(line);
    return true;
}

// The index at is the section line due next. A plain example line must equal it once both are
// normalised, while "..." skips ahead.
std::string CompareWithExample(const std::string& log, const std::vector<std::string>& example) {
    std::vector<std::string> section = LastLogSection(log);
    std::string shown;
    for (const std::string& line : section) shown += "  " + line + "\n";
    size_t at = 0;
    for (size_t i = 0; i < example.size(); ++i) {
        if (example[i] == "...") {
            // One or more lines, up to the next line of the example.
            if (i + 1 == example.size()) return "the example ends in \"...\"";
            // Starting at at + 1 makes "..." stand for at least one line. The nearest match is
            // taken, with no return to a later one if the lines after it differ.
            size_t next = at + 1;
            while (next < section.size() && Normalised(section[next]) != Normalised(example[i + 1])) ++next;
            if (next >= section.size())
                return "after \"...\", no line is \"" + example[i + 1] + "\"; the section:\n" + shown;
            at = next;
            continue;
        }
        if (at >= section.size()) return "the section ends before \"" + example[i] + "\"; the section:\n" + shown;
        if (Normalised(section[at]) != Normalised(example[i]))
            return "line " + std::to_string(at + 1) + " is \"" + section[at] + "\", the example's \"" + example[i] +
                   "\"; the section:\n" + shown;
        ++at;
    }
    // The example has to cover the section to its end, so lines left over count as a difference.
    if (at != section.size()) return "the section goes on after the example: \"" + section[at] + "\"";
    return "";
}

std::string CheckRunLog(const std::string& log, const std::string& console, int exitCode,
                        const std::vector<std::string>* expected) {
    std::vector<std::string> section = LastLogSection(log);
    if (section.empty()) return "the run log has no section";
    std::string verdict = "<none>";
    for (const std::string& line : section)
        if (line.rfind("Verdict: ", 0) == 0) verdict = line.substr(9);
    if (!VerdictFits(verdict, console, exitCode))
        return "the log's verdict \"" + verdict + "\" is not the console's";
    // Without expected pieces the verdict is the whole check.
    if (expected == nullptr) return "";
    size_t at = 0;
    // Other lines may stand between the pieces, but their order counts. They are sought in the
    // lines as logged, without Normalised.
    for (const std::string& piece : *expected) {
        while (at < section.size() && !Contains(section[at], piece)) ++at;
        if (at == section.size()) {
            std::string text;
            for (const std::string& line : section) text += "  " + line + "\n";
            return "no line (in order) holds \"" + piece + "\"; the section:\n" + text;
        }
        // Moves past the matched line, so two pieces cannot both be met by one line.
        ++at;
    }
    return "";
}
