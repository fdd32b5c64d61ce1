// The scripted run that every fault is tried on, the platform's side of it
// (clock, keys, folder, desktop) as the fakes play it, and what a run may do when one call of it
// has failed.
#pragma once

#include "child_run.h"
#include "os2api.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scenario {

// The boot drive's pictures, in the order the file search gives them.
extern const std::vector<std::string> Pictures;
constexpr HOBJECT DesktopHandle = 0x5000;
constexpr char BootDriveLetter = 'C';

// The folder's search pattern, the only one that finds the pictures.
constexpr char Pattern[] = "C:\\OS2\\BITMAP\\*.bmp";

// Starts the script afresh (script.h): the clock readings and keys of one
// run, which changes on time, on the space bar and after re-reads, and ends
// with q.
void StartScript();

// Every message of the run, in order, on the given boot drive.
std::vector<std::string> Messages(char driveLetter);
std::string Joined(const std::vector<std::string>& messages);

// How the calls of one layer of the platform are named in a run's record.
struct Layer {
    std::set<std::string> scanCalls;    // what a scan of the folder calls
    std::set<std::string> changeCalls;  // what a background change calls
    std::string outputCall;             // whose details are the output
    std::string bootDriveCall;
};

// What went wrong in a run where `fault` was armed, against the rules:
// the run ends as runs end, the armed call came and failed, the output is
// `expectedOutput`, every change names a picture of the folder, and the first
// change after the fault has passed names a picture again, through the desktop
// object, not the one of the change before it.
std::vector<std::string> Problems(const faults::RunResult& run, const faults::Fault& fault, const Layer& layer,
                                  const std::string& expectedOutput);

// "WinQueryObject #3 (fail)", for messages.
std::string Describe(const faults::Fault& fault);

// How many times each call came in a run.
int CallsOf(const std::vector<faults::Event>& events, const std::string& site);

// A call and the manner of its failure; "DosWrite_partial" as a test's name.
using Site = std::pair<std::string, std::string>;
inline std::string SiteName(const Site& site) {
    return site.first + "_" + site.second;
}

// Fails the site's call alone at each point where the clean run made it, and
// gives every problem `check` finds in those runs, each with its fault named.
template <typename Run, typename Check>
std::vector<std::string> ProblemsAtEveryCall(const faults::RunResult& clean, const Site& site, Run run, Check check) {
    int calls = CallsOf(clean.events, site.first);
    if (calls == 0)
        return {"the run never calls " + site.first};
    std::vector<std::string> found;
    for (int call = 1; call <= calls; ++call) {
        faults::Fault fault{site.first, call, site.second};
        for (const std::string& problem : check(run(fault), fault))
            found.push_back(Describe(fault) + ": " + problem);
    }
    return found;
}

}  // namespace scenario
