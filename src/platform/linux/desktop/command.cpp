/*
 * Turns the text of an environment variable into an argument list and runs it with the picture's
 * path added. SplitCommandWords skips blanks and calls ReadWord, which hands quoted and escaped
 * stretches to smaller readers. They share one cursor, `pos`, and append to one word, so adjoining
 * pieces such as a'b c'd join into the single word "ab cd". A false from a reader goes straight
 * up, and Show then notes a reason and runs nothing.
 */
#include "command.h"

#include "change_report.h"
#include "base/environment.h"
#include "helper_process.h"

namespace {

std::string_view CommandSetting() {
    return EnvValue("OS2_DESKTOP_COMMAND");
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsEscapableInDoubleQuotes(char c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// After a backslash outside quotes: the next character, or nothing for a
// line feed (the lines join).
bool ReadEscaped(std::string_view text, std::size_t* pos, std::string* word) {
    // ReadWord has already taken the backslash, so nothing left here means it ended the text.
    if (*pos == text.size())
        return false;
    char c = text[(*pos)++];
    if (c != '\n')
        word->push_back(c);
    return true;
}

bool ReadSingleQuoted(std::string_view text, std::size_t* pos, std::string* word) {
    // No escapes apply here: 'a\' is complete and gives a\.
    std::size_t end = text.find('\'', *pos);
    if (end == std::string_view::npos)
        return false;
    word->append(text.substr(*pos, end - *pos));
    *pos = end + 1;
    return true;
}

bool ReadDoubleQuoted(std::string_view text, std::size_t* pos, std::string* word) {
    while (*pos < text.size()) {
        char c = text[(*pos)++];
        if (c == '"')
            return true;
        // Before other characters the backslash itself is kept: "a\b" stays a\b, while "a\$b"
        // gives a$b.
        if (c == '\\' && *pos < text.size() && IsEscapableInDoubleQuotes(text[*pos])) {
            c = text[(*pos)++];
            if (c == '\n')
                continue;  // the lines join
        }
        word->push_back(c);
    }
    return false;
}

// One word, from *pos up to the next blank outside quotes. `quoted` tells an
// empty word given as '' or "" from no word at all.
bool ReadWord(std::string_view text, std::size_t* pos, std::string* word, bool* quoted) {
    while (*pos < text.size() && !IsBlank(text[*pos])) {
        char c = text[(*pos)++];
        bool ok = true;
        if (c == '\'' || c == '"') {
            *quoted = true;
            ok = c == '\'' ? ReadSingleQuoted(text, pos, word) : ReadDoubleQuoted(text, pos, word);
        } else if (c == '\\') {
            ok = ReadEscaped(text, pos, word);
        } else {
            word->push_back(c);
        }
        if (!ok)
            return false;
    }
    return true;
}

bool Answers() {
    return !CommandSetting().empty();
}

// The command opens the picture by its name itself.
bool Show(const PictureFile& picture) {
    std::vector<std::string> words;
    if (!SplitCommandWords(CommandSetting(), &words)) {
        NoteChangeFailure("its quoting is unfinished (an open quote, or a backslash at its end), so nothing runs");
        return false;
    }
    // A setting of blanks alone is not empty, so it passes Answers and is caught here.
    if (words.empty()) {
        NoteChangeFailure("it holds no command");
        return false;
    }
    // Added after the splitting, so blanks or quotes in the path cannot break it into several
    // arguments.
    words.push_back(picture.hostPath);
    return RunHelper(std::move(words));
}

}  // namespace

const HostDesktop kCommandDesktop = {Answers, Show};

bool SplitCommandWords(std::string_view text, std::vector<std::string>* words) {
    words->clear();
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos == text.size())
            return true;
        std::string word;
        bool quoted = false;
        // Words split before the fault stay in `words`, so callers must check the result first.
        if (!ReadWord(text, &pos, &word, &quoted))
            return false;
        // A backslash and line feed standing alone leave an empty, unquoted word, which is
        // dropped.
        if (!word.empty() || quoted)
            words->push_back(std::move(word));
    }
}
