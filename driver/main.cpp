#include "driver/driver.h"

int main(int argc, char** argv) { return zeb_main(argc, argv); }
