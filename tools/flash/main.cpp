/*
 * Hands the command line to flash_main and returns its result.
 */
#include "tools/flash/flash_main.h"

int main(int argc, char** argv) { return tessera::flash_main(argc, argv); }
