/*
 * Reaches upward from the low folder into high through an angle-bracket include, returning 2.
 */
#include <high/high.h>
#include <vector>

int up_angle() { return high(); }
