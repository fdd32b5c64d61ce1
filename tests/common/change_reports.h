// Kelvane's own lines on standard error, which say why a change failed,
// told apart from anything else written there (a library's warnings, which
// must never reach the user).
#pragma once

#include <string>
#include <string_view>

struct PrintedText {
    std::string reports;  // whole lines "kelvane: background ..."
    std::string rest;
};

inline PrintedText SplitChangeReports(std::string_view printed) {
    constexpr std::string_view kReport = "kelvane: background ";
    PrintedText split;
    while (!printed.empty()) {
        std::size_t end = printed.find('\n');
        std::size_t length = end == std::string_view::npos ? printed.size() : end + 1;
        std::string_view line = printed.substr(0, length);
        (line.starts_with(kReport) && line.ends_with('\n') ? split.reports : split.rest) += line;
        printed.remove_prefix(length);
    }
    return split;
}
