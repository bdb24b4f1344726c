// Nozzle tool of the afterburning turbojet: the nozzle behind the afterburner.
#pragma once

#include "nozzle/nozzle_generator_window.h"

namespace orv::turbojet_ab_nozzle_generator {

using nozzle::NozzleGeneratorWindow;

// The tool's texts, figure names, file-name prefix and area sources.
nozzle::NozzleVariant variant();

}  // namespace orv::turbojet_ab_nozzle_generator
