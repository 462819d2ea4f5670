/*
 * Program entry point: runs trace_main and returns its result as the exit code.
 */
#include "tools/trace/trace_main.h"

int main(int argc, char** argv) { return tesstrace::trace_main(argc, argv); }
