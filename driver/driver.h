// The zeb command: heightfield in, bumpy-cylinder mesh out.
#pragma once

// Runs zeb with the given command line and returns its exit status.
int zeb_main(int argc, char** argv);

// Diagnostic: prints the loaded heightfield on standard output.
void dump_heightfield();
