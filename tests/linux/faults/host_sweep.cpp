#include "host_sweep.h"

#include "change_reports.h"
#include "host_faults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace hostsweep {

namespace {

constexpr const char* kStep = "step";
constexpr const char* kPrinted = "printed";
constexpr const char* kLeft = "left";

// The steps' results, and which step held the failed call (-1: none).
struct Steps {
    std::vector<std::string> results;
    int failedIn = -1;
    std::string failedSite;
    std::string printed;
};

Steps StepsOf(const faults::RunResult& run) {
    Steps steps;
    for (const faults::Event& event : run.events) {
        if (event.site == kStep)
            steps.results.push_back(event.detail);
        else if (event.site == kPrinted)
            steps.printed += event.detail;
        else if (event.failed) {
            // A step is logged when it ends, so the number of results so far is the index of the
            // step still under way: after two finished steps a failed call belongs to index 2, the
            // third. A call that fails after the last step gets an index no step has, and excuses
            // none.
            steps.failedIn = int(steps.results.size());
            steps.failedSite = event.site;
        }
    }
    return steps;
}

// Writing through the duplicated descriptors moved the file offset they share with this one, so
// without the seek the read would start at the end and find nothing.
std::string ReadAll(int fd) {
    std::string text;
    char bytes[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0;)
        text.append(bytes, std::size_t(got));
    return text;
}

// `text` with the run's own folder, which differs from run to run, left out.
std::string Unfoldered(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;)
        text.erase(at, folder.size());
    return text;
}

// What the run holds once its body is done, one line a thing: each open
// descriptor by its kind (a socket, a pipe) or the file it opens, each
// mapping of a file or memory file, and each child process by its name.
std::vector<std::string> Holdings(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> held;
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error)) {
        std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("/proc/", 0) == 0)
            continue;  // the listing's own
        target = target.substr(0, target.find(":["));
        if (target.rfind("/dev/pts/", 0) == 0)
            target = "/dev/pts/N";  // the run's terminal, whose number the system picks
        held.push_back("descriptor " + Unfoldered(target, folder));
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::size_t path = line.find(" /");
        if (path != std::string::npos &&
            (line.find(folder, path) != std::string::npos || line.compare(path + 1, 7, "/memfd:") == 0))
            held.push_back("mapping " + Unfoldered(line.substr(path + 1), folder));
    }
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            std::ifstream name("/proc/" + std::to_string(child) + "/comm");
            std::string comm;
            std::getline(name, comm);
            held.push_back("child " + comm);
        }
    }
    std::sort(held.begin(), held.end());
    return held;
}

// Standard output and error go to a file of their own while `body` runs.
void Caught(const std::string& folder, void (*body)(const std::string&)) {
    int caught = memfd_create("printed", MFD_CLOEXEC);
    dup2(caught, STDOUT_FILENO);
    dup2(caught, STDERR_FILENO);
    hostfaults::FailHostCalls();
    body(folder);
    for (const std::string& thing : Holdings(folder))
        faults::Log(kLeft, thing);
    // Its reports of failed changes are meant for standard error.
    faults::Log(kPrinted, SplitChangeReports(ReadAll(caught)).rest);
}

// What `run` left that `clean` did not, each thing as often as it is over.
std::vector<std::string> LeftOver(const faults::RunResult& clean, const faults::RunResult& run) {
    std::multiset<std::string> allowed;
    for (const faults::Event& event : clean.events)
        if (event.site == kLeft)
            allowed.insert(event.detail);
    std::vector<std::string> over;
    for (const faults::Event& event : run.events) {
        if (event.site != kLeft)
            continue;
        auto found = allowed.find(event.detail);
        if (found != allowed.end())
            allowed.erase(found);
        else
            over.push_back(event.detail);
    }
    return over;
}

// The first call at a site, and the second where a loop makes it again
// (a folder's second entry, a read after some bytes came); the ones after
// that find the loop in the state the second left it in.
constexpr int kCallsTriedPerSite = 2;

int CallsOf(const faults::RunResult& run, const std::string& site) {
    return int(std::count_if(run.events.begin(), run.events.end(),
                             [&](const faults::Event& event) { return event.site == site; }));
}

std::string Describe(const faults::Fault& fault) {
    return fault.site + " #" + std::to_string(fault.call) + " (" + fault.how + ")";
}

// Looks for the mark that Step writes, so the two must change together.
bool IsFailure(const std::string& result) {
    return result.find(": failed") != std::string::npos;
}

void CheckSteps(const Scenario& scenario, const Steps& clean, const Steps& run, std::vector<std::string>* problems) {
    if (run.results.size() != clean.results.size())
        problems->push_back("took " + std::to_string(run.results.size()) + " steps, not " +
                            std::to_string(clean.results.size()));
    // A run with missing or extra steps is still compared over the steps both have, so a wrong
    // result is reported besides the wrong count.
    std::size_t steps = std::min(run.results.size(), clean.results.size());
    for (std::size_t i = 0; i < steps; ++i) {
        const std::string& got = run.results[i];
        const std::string& wanted = clean.results[i];
        if (got == wanted)
            continue;
        bool lasting = scenario.onceForAll.count(hostfaults::CallOf(run.failedSite)) != 0;
        // With the fault in step 2, step 1 must match the clean run, step 2 may differ, and step 3
        // may differ only if the call is in onceForAll.
        bool faulted = int(i) == run.failedIn || (lasting && run.failedIn >= 0 && int(i) > run.failedIn);
        bool tolerated = faulted && (IsFailure(got) || (scenario.tolerates != nullptr &&
                                                        scenario.tolerates(run.failedSite, wanted, got)));
        if (!tolerated)
            problems->push_back("gave \"" + got + "\" where the clean run gave \"" + wanted + "\"");
    }
}

}  // namespace

// Steps are compared as whole strings, so the detail must be the same in every run: a process id
// or the folder's random name in it would count as a difference.
void Step(const std::string& name, bool ok, const std::string& detail) {
    faults::Log(kStep, name + (ok ? ": ok " : ": failed ") + detail);
}

faults::RunResult Run(const Scenario& scenario, const faults::Fault& fault) {
    std::string folder = (std::filesystem::temp_directory_path() / "kelvane-hostfaults-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return {{}, "no folder"};
    if (scenario.prepare != nullptr)
        scenario.prepare();
    faults::RunResult run = faults::RunInChild(fault, [&] { Caught(folder, scenario.body); });
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return run;
}

std::vector<std::string> Problems(const Scenario& scenario, const faults::RunResult& clean,
                                  const faults::RunResult& run, const faults::Fault& fault) {
    if (!run.trouble.empty())
        return {run.trouble};
    std::vector<std::string> problems;
    Steps steps = StepsOf(run);
    if (fault.call > 0 && steps.failedIn < 0)
        problems.push_back("the call to fail never came");
    if (!steps.printed.empty())
        problems.push_back("printed \"" + steps.printed + "\"");
    CheckSteps(scenario, StepsOf(clean), steps, &problems);
    for (const std::string& thing : LeftOver(clean, run))
        problems.push_back("left behind " + thing);
    return problems;
}

std::vector<std::string> Sites(const faults::RunResult& run) {
    std::vector<std::string> sites;
    // The '@' tells call sites from "step" and "printed", which share the log.
    for (const faults::Event& event : run.events)
        if (event.site.find('@') != std::string::npos &&
            std::find(sites.begin(), sites.end(), event.site) == sites.end())
            sites.push_back(event.site);
    return sites;
}

std::vector<std::string> Manners(const Scenario& scenario, const std::string& site) {
    static const std::set<std::string> kRetried = {"poll", "read",    "pread",   "write",   "waitpid", "send",
                                                   "recv", "sendmsg", "recvmsg", "accept4", "flock"};
    static const std::set<std::string> kTransfers = {"read", "pread", "write", "send", "recv", "sendmsg", "recvmsg"};
    std::string call = hostfaults::CallOf(site);
    // Grown from empty: g++ 14 at -O3 takes a list of one grown further for
    // a write past its end.
    std::vector<std::string> manners;
    manners.push_back("fail");
    if (kRetried.count(call))
        manners.push_back("interrupt");
    if (kTransfers.count(call) && !scenario.wholeTransfers.count(call))
        manners.push_back("partial");
    return manners;
}

std::vector<std::string> Sweep(const Scenario& scenario, const faults::RunResult& clean, int* runs) {
    std::vector<std::string> found;
    *runs = 0;
    for (const std::string& site : Sites(clean)) {
        // A site the clean run reached once is failed only at call 1, since a second call might
        // never come and would be reported as a problem. A read site reached five times takes two
        // calls in three manners, six runs.
        int calls = std::min(kCallsTriedPerSite, CallsOf(clean, site));
        for (int call = 1; call <= calls; ++call) {
            for (const std::string& how : Manners(scenario, site)) {
                faults::Fault fault{site, call, how};
                ++*runs;
                for (const std::string& problem : Problems(scenario, clean, Run(scenario, fault), fault))
                    found.push_back(Describe(fault) + ": " + problem);
            }
        }
    }
    return found;
}

}  // namespace hostsweep
