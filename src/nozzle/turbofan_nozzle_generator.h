// Nozzle tool of the turbofan: its core or bypass nozzle.
#pragma once

#include "nozzle/nozzle_generator_window.h"

namespace orv::turbofan_nozzle_generator {

using nozzle::NozzleGeneratorWindow;

// The tool's texts, figure names, file-name prefix and area sources.
nozzle::NozzleVariant variant();

}  // namespace orv::turbofan_nozzle_generator
