/*
 * Feeds command texts to SplitCommandWords() and compares the words that come back, or the
 * refusal, with a table of expected results. The table covers blanks, both kinds of quotes,
 * backslashes, and characters a shell would act on, which must come through unchanged.
 */
#include "desktop/command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// An empty list and nothing are different results: a text of blanks is usable and gives no words,
// while an open quote makes the text unusable.
struct SplitCase {
    const char* text;
    std::optional<Words> words;  // nothing: the text is unusable
};

class CommandWordsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandWordsTest, SplitsAsAShellWouldWithoutExpanding) {
    Words words;
    bool usable = SplitCommandWords(GetParam().text, &words);
    ASSERT_EQ(usable, GetParam().words.has_value()) << GetParam().text;
    if (usable) {
        EXPECT_EQ(words, *GetParam().words) << GetParam().text;
    }
}

// Pieces that touch form one word: a'b c'"d e"f gives the single word ab cd ef. Inside double
// quotes a backslash before an ordinary letter stays, so \a remains \a.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandWordsTest,
    testing::Values(SplitCase{"feh --bg-fill", Words{"feh", "--bg-fill"}},
                    SplitCase{"  feh \t --bg-fill\n", Words{"feh", "--bg-fill"}}, SplitCase{"", Words{}},
                    SplitCase{" \t\n", Words{}}, SplitCase{"'/opt/my setter/set' x", Words{"/opt/my setter/set", "x"}},
                    SplitCase{"\"/opt/my setter/set\" x", Words{"/opt/my setter/set", "x"}},
                    SplitCase{"/opt/my\\ setter/set", Words{"/opt/my setter/set"}},
                    SplitCase{"a'b c'\"d e\"f", Words{"ab cd ef"}}, SplitCase{"'' \"\" x", Words{"", "", "x"}},
                    SplitCase{"'a\\b' 'it'\\''s'", Words{"a\\b", "it's"}},
                    SplitCase{"\"\\$HOME \\` \\\" \\\\ \\a\"", Words{"$HOME ` \" \\ \\a"}},
                    SplitCase{"\"a\\\nb\"", Words{"ab"}}, SplitCase{"a\\\nb c \\\n d", Words{"ab", "c", "d"}},
                    SplitCase{"\\'a \\\"b \\\\c", Words{"'a", "\"b", "\\c"}},
                    SplitCase{"$HOME ~ * $(touch pwned) `id` a;b|c>d &",
                              Words{"$HOME", "~", "*", "$(touch", "pwned)", "`id`", "a;b|c>d", "&"}},
                    SplitCase{"'unterminated", std::nullopt}, SplitCase{"\"unterminated", std::nullopt},
                    SplitCase{"a 'b\" c", std::nullopt}, SplitCase{"\"a\\\"", std::nullopt},
                    SplitCase{"trailing\\", std::nullopt}));

}  // namespace
