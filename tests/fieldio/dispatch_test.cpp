// The file-type table and the loading and saving dispatch.
#include "fieldio/fieldio.h"
#include "support.h"

// Checks which reader or writer a file gets, and what that choice prints and returns.
// type_from_extension turns a name into a type code, which load_heightfield and save_heightfield
// take directly and the by_extension calls work out from the name. Loading heeds the code for POT
// and TGA and otherwise looks at the content, while saving has nothing but the code to go by. The
// messages a reader or writer prints are used as the sign of which one ran.
TEST(TypeFromExtension, LastFourCharactersCaseSensitive) {
    struct {
        const char* name;
        std::optional<int> type;
    } cases[] = {
        {"a.gif", TYPE_GIF},   {"a.pot", TYPE_POT},     {"a.tga", TYPE_TGA},        {"a.pgm", TYPE_PGM},
        {"a.pg8", TYPE_PG8},   {"a.mat", TYPE_MAT},     {"a.oct", TYPE_OCT},        {"a.png", TYPE_PNG},
        {".pgm", TYPE_PGM},    {"x.pgm.gif", TYPE_GIF}, {"TOPO.PGM", std::nullopt}, {"a.pgmx", std::nullopt},
        {"pgm", std::nullopt}, {"a.b", std::nullopt},   {"", std::nullopt},         {"topo", std::nullopt},
    };
    // The dot counts among the four characters: "x.pgm.gif" ends in ".gif", "a.pgmx" in "pgmx",
    // and "pgm" is too short to match.
    for (const auto& c : cases) EXPECT_EQ(type_from_extension(c.name), c.type) << c.name;
}

class DispatchTest : public scratch_test {
protected:
    // The readers fill these through references, so they hold the result of the latest read.
    heightfield field;
    std::uint32_t xsize = 0, ysize = 0;
};

TEST_F(DispatchTest, LoadingPicksPotAndTgaByCodeAndTheRestByContent) {
    // One sample, under a name without an extension, so nothing but the type code and the content
    // can steer the loading.
    write_file(path("f"), "P2 1 1 255 255\n");
    for (int type : std::initializer_list<int>{TYPE_PGM, TYPE_PG8, TYPE_OCT, TYPE_MAT, TYPE_GIF, TYPE_PNG, TYPE_JPG,
                                               TYPE_TIF, 10, -1}) {
        const call_result r = capture([&] { return load_heightfield(field, xsize, ysize, path("f").c_str(), type); });
        EXPECT_EQ(r.out, "1 elements read.\n") << type;
    }
    // The 15 bytes of this file are fewer than the 18 of a Targa header.
    call_result r = capture([&] { return load_heightfield(field, xsize, ysize, path("f").c_str(), TYPE_TGA); });
    EXPECT_EQ(r.result, 1) << "a PGM is a truncated Targa";
    // A POT file is a GIF inside, so a PGM under that code fails.
    r = capture([&] { return load_heightfield(field, xsize, ysize, path("f").c_str(), TYPE_POT); });
    EXPECT_NE(r.err.find("Trouble reading POT file"), std::string::npos);

    r = capture([&] { return load_by_extension(field, xsize, ysize, path("f").c_str()); });
    EXPECT_EQ(r.err, "Warning: " + path("f") + " has a missing or unknown file extension\n");
    EXPECT_EQ(r.out, "1 elements read.\n");
}

// What no format recognises (a PPM, a cut PNG signature, text) goes to the
// MAT reader; Octave's text format, recognised by its first line, goes to
// its own reader.
TEST_F(DispatchTest, ContentOtherThanGifOrPgmGoesToTheMatReader) {
    // Near misses: P6 is not a PGM's magic number, six bytes are not the whole PNG signature, and
    // "name: topo" lacks the "# " that opens Octave's text.
    for (const char* contents : {"P6\n1 1\n255\nabc", "\x89PNG\r\n", "name: topo\n"}) {
        write_file(path("x.pgm"), contents);
        const call_result r = capture([&] { return read_by_content(field, xsize, ysize, path("x.pgm").c_str()); });
        EXPECT_EQ(r.status, 1) << contents;
        // The opening message tells that the MAT reader ran; the status alone would fit a failure
        // in any reader.
        EXPECT_EQ(r.out, "Opening matlab file " + path("x.pgm") + "...\n") << contents;
    }
}

// "GI" alone makes a GIF: a file that goes on otherwise goes to the GIF
// reader (and fails there), not to the MAT reader.
TEST_F(DispatchTest, TwoLettersMakeAGif) {
    for (const char* contents : {"GIX89a and more", "GI"}) {
        write_file(path("x.pgm"), contents);
        const call_result r = capture([&] { return read_by_content(field, xsize, ysize, path("x.pgm").c_str()); });
        EXPECT_EQ(r.status, 1) << contents;
        // The MAT reader prints its opening line before it fails, so empty output shows that it
        // was not tried.
        EXPECT_EQ(r.out, "") << contents;
        EXPECT_EQ(r.err, "Could not decode " + path("x.pgm") + " as a GIF image.\n") << contents;
    }
}

TEST_F(DispatchTest, SavingTableMessagesAndMatrixNames) {
    struct {
        const char* name;
        const char* message;
        // A std::string with an explicit length where the start holds zero bytes, which would end
        // a C string early.
        std::string starts;
    } cases[] = {
        {"s.gif", "Writing GIF file...\n", "GIF8"},
        {"s.pgm", "Writing PGM ascii...\n", "P2\n"},
        {"s.pg8", "Writing PGM binary...\n", "P5\n"},
        {"s.pot", "Writing POT file...\n", "GIF8"},
        {"s.tga", "Writing TGA file...\n", std::string("\0\0\x02", 3)},
        {"s.mat", "Writing Matlab file...\n", std::string("\x0a\0\0\0", 4)},
        {"s.oct", "Writing Octave file...\n", "# name: topo\n"},
        {"s.png", "Writing PNG file...\n", "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& c : cases) {
        const call_result r = capture([&] { return save_by_extension({0.5f, 1.0f}, 2, 1, path(c.name).c_str()); });
        EXPECT_EQ(r.result, 0) << c.name;
        EXPECT_EQ(r.out, c.message) << c.name;
        EXPECT_EQ(read_file(path(c.name)).substr(0, c.starts.size()), c.starts) << c.name;
    }
    // The matrix name is stored with its terminating zero, hence five bytes.
    EXPECT_NE(read_file(path("s.mat")).find(std::string("topo\0", 5)), std::string::npos);
}

TEST_F(DispatchTest, CodesWithoutAWriterDoNothing) {
    // JPEG can be loaded but not saved. The name ends in .png to show that save_heightfield goes
    // by the code and not by the name.
    for (int type : std::initializer_list<int>{TYPE_JPG, 10, -1}) {
        const call_result r = capture([&] { return save_heightfield({0.5f}, 1, 1, path("n.png").c_str(), type); });
        EXPECT_EQ(r.result, 1) << type;
        EXPECT_EQ(r.out + r.err, "") << type;
        EXPECT_FALSE(file_exists(path("n.png")));
    }
}

TEST_F(DispatchTest, UnknownSavingExtensionsAreFatal) {
    struct {
        std::string name;
        // The message quotes the last four characters whether or not they hold a dot: "noext"
        // gives "oext", and "ab", shorter than four, is quoted whole.
        std::string extension;
    } cases[] = {{path("S.PGM"), ".PGM"}, {path("noext"), "oext"}, {"ab", "ab"}};
    for (const auto& c : cases) {
        const call_result r = capture([&] { return save_by_extension({0.5f}, 1, 1, c.name.c_str()); });
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "Error: " + c.name + " has a missing or unknown file extension " + c.extension + "\n");
        // Empty output means that the refusal comes before any "Writing ..." message.
        EXPECT_EQ(r.out, "");
    }
}
