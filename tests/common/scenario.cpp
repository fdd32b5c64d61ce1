/*
 * Plays a fixed script of clock readings and keys and judges the recorded events of a run in which
 * one call was made to fail. Problems is the way in: it compares the output rebuilt from the
 * record, then hands over to CheckChanges, which works out where the failure happened and where
 * its effect ends, both as positions in the event list. Those two positions decide how strictly
 * each background change is judged. The checks append to one shared list of problems, so a single
 * run can report several.
 */
#include "scenario.h"

#include "script.h"

#include <algorithm>

namespace scenario {

namespace {

using fake::Clock;
using fake::Key;

constexpr LONG kStart = 100000;

// The largest value of its type, so every position in an event list is below it: a fault that
// never clears covers the rest of the run.
constexpr std::size_t kNowhere = std::string::npos;

std::size_t FailedAt(const std::vector<faults::Event>& events) {
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].failed)
            return i;
    return kNowhere;
}

bool InScan(const Layer& layer, const faults::Event& event) {
    return layer.scanCalls.count(event.site) != 0;
}

// Past the scan that holds `at`, and past the scan after it.
std::size_t AfterNextScan(const std::vector<faults::Event>& events, std::size_t at, const Layer& layer) {
    // With events scan, scan, other, scan, scan, other and the failure at 1, the loops stop at 2,
    // 3 and 5, and 5 is returned. A second scan that runs to the end of the record gives the size
    // of the list, not kNowhere.
    std::size_t i = at;
    while (i < events.size() && InScan(layer, events[i]))
        ++i;
    while (i < events.size() && !InScan(layer, events[i]))
        ++i;
    if (i == events.size())
        return kNowhere;
    while (i < events.size() && InScan(layer, events[i]))
        ++i;
    return i;
}

// Where the failure at `at` stops mattering: after the next scan for a
// failed scan (the catalogue it built lasts till then), after its change for
// a failed desktop call, never for the boot drive (asked once), at once for
// the rest.
std::size_t ClearedAt(const std::vector<faults::Event>& events, std::size_t at, const Layer& layer) {
    const std::string& site = events[at].site;
    if (site == layer.bootDriveCall)
        return kNowhere;
    if (layer.scanCalls.count(site))
        return AfterNextScan(events, at, layer);
    if (layer.changeCalls.count(site)) {
        // The change ends with its WinTerminate, so the position just after it is the first one
        // clear of the fault.
        for (std::size_t i = at; i < events.size(); ++i)
            if (events[i].site == "WinTerminate")
                return i + 1;
        return kNowhere;
    }
    return at + 1;
}

bool ScanBetween(const std::vector<faults::Event>& events, std::size_t from, std::size_t to, const Layer& layer) {
    return std::any_of(events.begin() + from, events.begin() + to,
                       [&](const faults::Event& event) { return InScan(layer, event); });
}

// One WinSetObjectData call taken from the record; its position there can be compared with where
// the fault began and ended.
struct Change {
    std::size_t at;
    HOBJECT handle;
    std::string text;
};

std::vector<Change> Changes(const std::vector<faults::Event>& events) {
    std::vector<Change> changes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].site != "WinSetObjectData")
            continue;
        // The detail is a decimal handle, a blank and the text: "20480 BACKGROUND=..." gives
        // handle 0x5000. Only the first blank splits, so blanks in the text survive; stoul throws
        // when no number comes first.
        std::size_t blank = events[i].detail.find(' ');
        changes.push_back({i, HOBJECT(std::stoul(events[i].detail.substr(0, blank))),
                           events[i].detail.substr(blank + 1)});
    }
    return changes;
}

bool IsPicture(const std::string& name) {
    return std::find(Pictures.begin(), Pictures.end(), name) != Pictures.end();
}

std::string Visible(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return shown;
}

// Where the output first parts from what was expected, and a little of each from there.
std::string Difference(const std::string& output, const std::string& expected) {
    constexpr std::size_t kShown = 40;
    // For "abX" against "abY" the position is 2. When one text is the beginning of the other it is
    // the shorter length, which substr still accepts and shows as empty on that side.
    auto parting = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end()).first;
    std::size_t at = std::size_t(parting - output.begin());
    return "after " + std::to_string(at) + " bytes as expected the output has \"" + Visible(output.substr(at, kShown)) +
           "\" instead of \"" + Visible(expected.substr(at, kShown)) + "\"";
}

// The prefix every change sends: the boot drive's folder, or the letter
// before A when the boot drive could not be asked.
std::string ChangePrefix(const faults::Fault& fault, const Layer& layer) {
    char drive = fault.site == layer.bootDriveCall ? '@' : BootDriveLetter;
    return std::string("BACKGROUND=") + drive + ":\\OS2\\BITMAP\\";
}

// Each change names a picture of the folder; one made from a catalogue the
// fault cut short may name the empty slot.
void CheckEveryChange(const std::vector<Change>& changes, const std::string& prefix, bool emptyAllowed,
                      std::size_t failedAt, std::size_t clearedAt, std::vector<std::string>* problems) {
    for (std::size_t n = 0; n < changes.size(); ++n) {
        const Change& change = changes[n];
        // Cutting at the shorter of the two lengths keeps substr from throwing on a text shorter
        // than the prefix; the prefix test below then rejects it.
        std::string name = change.text.substr(std::min(prefix.size(), change.text.size()));
        // Strictly between the failure and its clearing. With no failure, failedAt is kNowhere and
        // no change can lie beyond it.
        bool mayBeEmpty = emptyAllowed && change.at > failedAt && change.at < clearedAt;
        if (change.text.rfind(prefix, 0) != 0 || !(IsPicture(name) || (mayBeEmpty && name.empty())))
            problems->push_back("change " + std::to_string(n + 1) + " sent \"" + change.text + "\"");
    }
}

// The first change once the fault has passed reaches the desktop object with
// a picture, and not the one before it unless a re-read came between: that
// renumbers the pictures, and the slot is what is avoided, not the name.
void CheckRecovery(const std::vector<faults::Event>& events, const std::vector<Change>& changes,
                   const std::string& prefix, std::size_t clearedAt, const Layer& layer,
                   std::vector<std::string>* problems) {
    auto next = std::find_if(changes.begin(), changes.end(),
                             [&](const Change& change) { return change.at >= clearedAt; });
    if (clearedAt == kNowhere || next == changes.end())
        return;
    bool first = next == changes.begin();
    std::string previous = first ? "" : std::prev(next)->text;
    bool repeated = !first && next->text == previous && !ScanBetween(events, std::prev(next)->at, next->at, layer);
    if (next->handle != DesktopHandle || !IsPicture(next->text.substr(prefix.size())) || repeated)
        problems->push_back("the first change after the fault sent \"" + next->text + "\" to object " +
                            std::to_string(next->handle) + ", after \"" + previous + "\"");
}

void CheckChanges(const std::vector<faults::Event>& events, const faults::Fault& fault, const Layer& layer,
                  std::vector<std::string>* problems) {
    std::size_t failedAt = FailedAt(events);
    // With no failed event the position is 0, which makes the first change of the run the one
    // CheckRecovery looks at.
    std::size_t clearedAt = failedAt == kNowhere ? 0 : ClearedAt(events, failedAt, layer);
    bool catalogueHit = fault.site == layer.bootDriveCall || layer.scanCalls.count(fault.site) != 0;
    std::string prefix = ChangePrefix(fault, layer);
    std::vector<Change> changes = Changes(events);
    CheckEveryChange(changes, prefix, catalogueHit, failedAt, clearedAt, problems);
    CheckRecovery(events, changes, prefix, clearedAt, layer, problems);
}

}  // namespace

const std::vector<std::string> Pictures = {"A.BMP", "B.BMP", "C.BMP", "D.BMP"};

void StartScript() {
    fake::ResetScript();
    // Messages lists two rereads, one for r and one for R, and nothing for x. Changing the keys
    // here means changing the expected texts to match.
    fake::Script = {Clock(kStart),
                    Clock(kStart),
                    Clock(kStart + 30),
                    Clock(kStart + 60),
                    Key(' '),
                    Clock(kStart + 61),
                    Key('r'),
                    Clock(kStart + 62),
                    Key('x'),
                    Clock(kStart + 100),
                    Clock(kStart + 121),
                    Key('R'),
                    Clock(kStart + 122),
                    Key(' '),
                    Clock(kStart + 123),
                    Key(' '),
                    Clock(kStart + 124),
                    Key('q')};
}

// Only the first text depends on the drive. The line ends belong to the texts, since Problems
// compares the whole output byte for byte.
std::vector<std::string> Messages(char driveLetter) {
    return {std::string("Boot Drive is: ") + driveLetter + ":\\OS2\\BITMAP\\\n",
            "\nKelvane ver 0.07  (c) the Kelvane developers",
            "\nSend comments to the Kelvane project's issue tracker",
            "\n60 seconds between .bmp change\n",
            "\n- To terminate program, press Q..",
            "\n- To force bitmap change, press spacebar",
            "\n- To re-read Bitmap directory, press R\n",
            "\nRereading files",
            "\nRereading files",
            "\nShuttingdown..."};
}

std::string Joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages)
        text += message;
    return text;
}

std::vector<std::string> Problems(const faults::RunResult& run, const faults::Fault& fault, const Layer& layer,
                                  const std::string& expectedOutput) {
    // A run with trouble is reported by that alone, and its record is not judged.
    if (!run.trouble.empty())
        return {run.trouble};
    std::vector<std::string> problems;
    // With a call number of 0 or less no failed event is demanded.
    if (fault.call > 0 && FailedAt(run.events) == kNowhere)
        problems.push_back("the call to fail never came");
    // The details are strung together first, so it does not matter how the output was split over
    // calls.
    std::string output;
    for (const faults::Event& event : run.events)
        if (event.site == layer.outputCall)
            output += event.detail;
    if (output != expectedOutput)
        problems.push_back(Difference(output, expectedOutput));
    CheckChanges(run.events, fault, layer, &problems);
    return problems;
}

std::string Describe(const faults::Fault& fault) {
    return fault.site + " #" + std::to_string(fault.call) + " (" + fault.how + ")";
}

// Failed calls count too; ProblemsAtEveryCall takes the clean run's count as the last call to
// fail.
int CallsOf(const std::vector<faults::Event>& events, const std::string& site) {
    return int(std::count_if(events.begin(), events.end(),
                             [&](const faults::Event& event) { return event.site == site; }));
}

}  // namespace scenario
