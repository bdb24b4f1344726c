// Results file: one results record serialized for the plot viewer.
#pragma once
#include "core/record.h"
