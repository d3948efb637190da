/*
 * Makes the same upward call from low to high, but through a quoted include.
 */
#include "high/high.h"

int up_quoted() { return high(); }
