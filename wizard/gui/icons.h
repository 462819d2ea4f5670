#pragma once
// Firmhand's icons by their resource numbers: 128 the program's, 132 the wizard's, 133 the
// wizard's in expert (and, on the pages, repair) mode.
#include <QIcon>

inline constexpr int kIconProgram = 128;

QIcon FirmhandIcon(int id);
