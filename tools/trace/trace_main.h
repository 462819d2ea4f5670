#pragma once
// Tesstrace: shows, and optionally logs, the trace messages of an adapter's operating system,
// fetched over the adapter text protocol or read from a TAPLINK probe's TCP stream.
namespace tesstrace {

// Runs the program; returns only on the argument errors, otherwise it ends through the link.
int trace_main(int argc, char** argv);

}  // namespace tesstrace
