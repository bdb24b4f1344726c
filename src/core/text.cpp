// Locale-independent number formatting and parsing.
#include "core/text.h"
