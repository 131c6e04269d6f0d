// Names and values as messages print them: every byte a terminal takes as
// a control escaped, every well-formed character kept.
#include "fieldio/messages.h"
#include "support.h"

TEST(Printable, ControlsAreEscapedAndCharactersKept) {
    struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.pgm", "plain name.pgm"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\nbreak\ttab", "line\\x0abreak\\x09tab"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "2J",
         "\\x9b2J"},  // CSI as UTF-8 (U+009B)
        {"\x9b"
         "2J",
         "\\x9b2J"},                               // CSI as a lone byte
        {"\x85 and \x9f", "\\x85 and \\x9f"},      // other lone C1 bytes
        {"caf\xc3\xa9", "caf\xc3\xa9"},            // é
        {"\xe2\x9b\x84", "\xe2\x9b\x84"},          // U+26C4: 0x9b as a continuation byte
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // U+1F600
        {"\xc2\xa0", "\xc2\xa0"},                  // no-break space, above the C1 range
        {"\xc3(", "\xc3("},                        // a lead byte alone: no control
        {"\xe2\x9b", "\xe2\\x9b"},                 // a cut sequence: its 0x9b stands alone
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}
