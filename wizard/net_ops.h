#pragma once
// Small operations the wizard's pages and adapter operations share: the default-address
// route, host names, the program folder, gzip files and the texts of firmhand.ini entries.
#include <cstdint>
#include <string>

// Routes address (a dotted text) over the interface of the PC's own address through the
// tool runner; true when the route command ended with exit code 0 (not where a route to
// address was already in place: that one stays).
bool add_device_route(const std::string& address);

// Drops address (first octet in the most significant byte) from the PC's neighbour tables.
// The result is always true.
bool arp_delete(std::uint32_t address);

// The first IPv4 address of a name lookup, as dotted text.
bool host_to_ip_text(const std::string& name, std::string* out);

// The folder of the running program; empty when it cannot be had.
std::string get_exe_dir();

// Unpacks path.gz into path (or, given a name ending in ".gz", that file into the name
// without it); with deletePacked the packed file goes on success.
bool gunzip_file(const std::string& path, bool deletePacked);

// Every backslash-n pair becomes CR LF, as firmhand.ini writes line breaks.
void unescape_newlines(std::string& text);

// A text entry of firmhand.ini: up to three '|'-fields, the text (backslash-n gives a line
// break), a colour "r,g,b" (given as r + 256 g + 65536 b) and a number. Empty fields leave
// their outputs unchanged; number may be absent.
void parse_text_entry(const char* entry, std::string* text, std::uint32_t* colour, int* number);

// The text between its first and last letter; empty when it holds no letter ("&Next >"
// gives "Next").
std::string trim_to_letters(const std::string& text);
