// The lists of kinds and formats that the documents and the completion
// script spell out by hand, held against the tables the code reads.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fieldio/format_table.h"
#include "mesh/kinds.h"
#include "support.h"

namespace {

std::string source_file(const std::string& name) { return read_file(std::string(SOURCE_DIR) + "/" + name); }

std::vector<std::string> words(const std::string& text, const std::regex& word) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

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

std::vector<std::string> split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

TEST(KindLists, CompletionOffersEveryKindAndEveryWrittenFormat) {
    const std::string script = source_file("packaging/zeb.bash-completion");
    const std::string zeb = between(script, "_zeb()", "\n}");
    const std::string fieldconv = between(script, "_fieldconv()", "\n}");
    const std::regex format_words("--format[)=][^\\n]*-W \"([^\"]*)\"");
    for (const std::string& list : words(zeb, format_words)) EXPECT_EQ(split(list), kind_words()) << list;
    for (const std::string& list : words(fieldconv, format_words)) EXPECT_EQ(split(list), written_formats()) << list;
    EXPECT_EQ(words(zeb, format_words).size(), 2u);
    EXPECT_EQ(words(fieldconv, format_words).size(), 2u);
}

TEST(KindLists, ManPagesAndReadmeNameEveryKindAndFormat) {
    // zeb(1): the bold words of the --format paragraph.
    const std::string paragraph = between(source_file("docs/zeb.1.in"), ".BI \\-\\-format \" KIND\"", ".TP");
    const std::vector<std::string> bold = words(paragraph, std::regex("\\n\\.BR? ([a-z0-9]+)"));
    const std::vector<std::string> kinds = kind_words();
    EXPECT_EQ(std::set<std::string>(bold.begin(), bold.end()), std::set<std::string>(kinds.begin(), kinds.end()));

    // The README's option table, in order.
    const std::string row = between(source_file("README.md"), "| `--format KIND`", "\n");
    std::vector<std::string> quoted = words(row, std::regex("`([a-z0-9]+)`"));
    EXPECT_EQ(quoted, kinds);

    // fieldconv(1): "(pgm, pg8, ... or tif, without the dot)".
    const std::string list = between(source_file("docs/fieldconv.1.in"), "(pgm", ", without the dot)");
    EXPECT_EQ(words(list, std::regex("([a-z0-9]+)(, | or |$)")), written_formats()) << list;
}
