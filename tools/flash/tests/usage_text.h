/*
 * Keeps the whole usage text in one string constant, newlines and column padding included, so that
 * all code including it works with the same bytes.
 */
#pragma once
// The usage text of a program started as "tessflash", as the program and its parts must print it.
#include <string>

namespace tessera {

// The adjacent literals join into one string at compile time, so each line carries its own
// newline. The last line has one too: a caller that adds another prints an empty line. Being
// inline, the constant is one shared object across the source files that include it.
inline const std::string kUsageText =
    "Usage: tessflash <hostname> <port> <command> [<filename>]\n"
    "Options: <command> = [ version | getconfig | erase | erasesys | eraseuser |\n"
    "                       erasereserve | eraseregistry | erasedisk |\n"
    "                       updatesys | updatereserve | updaterom | formatdisk ].\n"
    "                     [erase] erases everything except registry and ROM.\n"
    "         <filename> is to be used with updatesys, updatereserve,\n"
    "                    updaterom and formatdisk.\n"
    "Examples: tessflash 10.10.10.10 4000 version\n"
    "          tessflash 10.10.10.10 4000 getconfig\n"
    "          tessflash 10.10.10.10 4000 erase\n"
    "          tessflash 10.10.10.10 4000 erasesys\n"
    "          tessflash 10.10.10.10 4000 eraseuser\n"
    "          tessflash 10.10.10.10 4000 erasereserve\n"
    "          tessflash 10.10.10.10 4000 eraseregistry\n"
    "          tessflash 10.10.10.10 4000 erasedisk\n"
    "          tessflash 10.10.10.10 4000 updatesys project.hen\n"
    "          tessflash 10.10.10.10 4000 updatereserve project.hen\n"
    "          tessflash 10.10.10.10 4000 updaterom eboot.hex\n"
    "          tessflash 10.10.10.10 4000 formatdisk filesys.bin\n";

}  // namespace tessera
