// Nozzle tool of the turboprop: its core nozzle.
#pragma once

#include "nozzle/nozzle_generator_window.h"

namespace orv::turboprop_nozzle_generator {

using nozzle::NozzleGeneratorWindow;

// The tool's texts, figure names, file-name prefix and area sources.
nozzle::NozzleVariant variant();

}  // namespace orv::turboprop_nozzle_generator
