// The lists of kinds and formats that the documents and the completion
// script spell out by hand, held against the tables the code reads.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "fieldio/format_table.h"
#include "mesh/kinds.h"
#include "support.h"

namespace {

std::string source_file(const std::string& name) { return read_file(std::string(SOURCE_DIR) + "/" + name); }

std::vector<std::string> kind_words() {
    std::vector<std::string> names;
    for (const kind_record& record : kind_records()) names.push_back(record.format_name);
    return names;
}

std::vector<std::string> written_formats() {
    std::vector<std::string> names;
    for (const field_format& format : field_formats())
        if (format.write != nullptr) names.push_back(format.name);
    return names;
}

// The text of `file` from the first `from` to the next `to` after it.
std::string between(const std::string& file, const std::string& from, const std::string& to) {
    const std::size_t start = file.find(from);
    EXPECT_NE(start, std::string::npos) << from;
    if (start == std::string::npos) return "";
    return file.substr(start, file.find(to, start + from.size()) - start);
}

bool word_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The words of lowercase letters and digits that stand right after each
// `before` in the text, up to `after` (any other character ends a word).
std::vector<std::string> words_after(const std::string& text, const std::string& before, char after = '\0') {
    std::vector<std::string> found;
    for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        std::size_t end = at + before.size();
        while (end < text.size() && word_character(text[end])) ++end;
        if (end > at + before.size() && (after == '\0' || (end < text.size() && text[end] == after)))
            found.push_back(text.substr(at + before.size(), end - at - before.size()));
    }
    return found;
}

// Each completion word list offered after --format: the quoted -W text.
std::vector<std::vector<std::string>> format_word_lists(const std::string& function) {
    std::vector<std::vector<std::string>> lists;
    for (std::size_t at = function.find("--format"); at != std::string::npos; at = function.find("--format", at + 1)) {
        const std::size_t line_end = function.find('\n', at);
        const std::size_t w = function.find("-W \"", at);
        if (w == std::string::npos || w > line_end) continue;
        std::istringstream in(function.substr(w + 4, function.find('"', w + 4) - w - 4));
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        lists.push_back(words);
        at = line_end;
    }
    return lists;
}

}  // namespace

TEST(KindLists, CompletionOffersEveryKindAndEveryWrittenFormat) {
    const std::string script = source_file("packaging/zeb.bash-completion");
    const auto zeb = format_word_lists(between(script, "_zeb()", "\n}"));
    const auto fieldconv = format_word_lists(between(script, "_fieldconv()", "\n}"));
    EXPECT_EQ(zeb, std::vector<std::vector<std::string>>(2, kind_words()));
    EXPECT_EQ(fieldconv, std::vector<std::vector<std::string>>(2, written_formats()));
}

TEST(KindLists, ManPagesAndReadmeNameEveryKindAndFormat) {
    // zeb(1): the bold words of the --format paragraph.
    const std::string paragraph = between(source_file("docs/zeb.1.in"), ".BI \\-\\-format \" KIND\"", ".TP");
    std::vector<std::string> bold = words_after(paragraph, "\n.B ");
    for (const std::string& word : words_after(paragraph, "\n.BR ")) bold.push_back(word);
    const std::vector<std::string> kinds = kind_words();
    EXPECT_EQ(std::set<std::string>(bold.begin(), bold.end()), std::set<std::string>(kinds.begin(), kinds.end()));

    // The README's option table, in order.
    const std::string row = between(source_file("README.md"), "| `--format KIND`", "\n");
    EXPECT_EQ(words_after(row, "`", '`'), kinds);

    // fieldconv(1): "(pgm, pg8, ... or tif, without the dot)".
    const std::string list = between(source_file("docs/fieldconv.1.in"), "(pgm", ", without the dot)");
    std::vector<std::string> listed;
    std::string spaced = list;
    std::replace_if(
        spaced.begin(), spaced.end(), [](char c) { return !word_character(c); }, ' ');
    std::istringstream in(spaced);
    for (std::string word; in >> word;)
        if (word != "or") listed.push_back(word);
    EXPECT_EQ(listed, written_formats()) << list;
}
