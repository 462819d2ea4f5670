#pragma once

namespace tessera {

// tessflash: erases and updates the adapter's flash memory, uploads images and reports the
// adapter's version and flash layout. Returns only for errors found before the network;
// every later end goes through link_exit.
int flash_main(int argc, char** argv);

}  // namespace tessera
