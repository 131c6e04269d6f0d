// Every writer pointed at a full disk or at a folder that does not exist.
#include "fieldio/fieldio.h"
#include "support.h"

// Saves one small heightfield in each listed format, first to a device that is always full and
// then into a folder that does not exist, and checks the status and the exact message. The two
// targets separate failures in writing from failures in opening. The table holds both messages for
// each extension, since the formats word them differently.
class WriteFailureTest : public scratch_test {};

TEST_F(WriteFailureTest, EveryWriterReportsAndEndsWithStatusOne) {
    const heightfield samples(64 * 64, 0.5f);
    struct {
        const char* extension;
        const char* full;
        const char* missing;
    } cases[] = {
        {".pgm", "Could not write output file : No space left on device\n",
         "Could not open output file : No such file or directory\n"},
        {".pg8", "Could not write output file : No space left on device\n",
         "Could not open output file : No such file or directory\n"},
        {".gif", "Could not write output file : No space left on device\n",
         "Could not open output file : No such file or directory\n"},
        {".pot", "Could not write output file : No space left on device\n",
         "Could not open output file : No such file or directory\n"},
        {".oct", "Could not write output file : No space left on device\n",
         "Could not open output file : No such file or directory\n"},
        {".tga", "Could not write output file : No space left on device\n", "Trouble opening TGA file %s\n"},
        {".mat", "Trouble writing data to file.\n: No space left on device\n",
         "Error opening file.\n: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        // The result is dereferenced unchecked, so an extension added to the table must be one
        // that type_from_extension knows.
        const int type = *type_from_extension(c.extension);
        // On Linux /dev/full opens normally and fails writes with "No space left on device". Its
        // name has no extension, so the type is passed explicitly.
        call_result r = capture([&] { return save_heightfield(samples, 64, 64, "/dev/full", type); });
        EXPECT_EQ(r.status, 1) << c.extension;
        EXPECT_EQ(r.err, c.full) << c.extension;

        const std::string missing = path(std::string("missing/out") + c.extension);
        r = capture([&] { return save_heightfield(samples, 64, 64, missing.c_str(), type); });
        EXPECT_EQ(r.status, 1) << c.extension;
        std::string expected = c.missing;
        // Only the Targa message names the file; its %s is replaced by the path, which is known
        // only once the scratch folder exists.
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, missing);
        EXPECT_EQ(r.err, expected) << c.extension;
    }
}
