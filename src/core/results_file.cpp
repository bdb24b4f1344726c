// Results file codec.
#include "core/results_file.h"
