#pragma once
// Rewrites a text file in another character set, in place (iconv names: "UTF-8",
// "ISO-8859-1"). The file is replaced only after a complete conversion; otherwise it
// stays as it was and nothing is left beside it.
// Returns 1 when the file was converted and replaced, else 0 (an empty file gives 0).
int convert_file_charset(const char* path, const char* from_charset, const char* to_charset);
