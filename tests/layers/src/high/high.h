/*
 * Adds one to what the low layer returns, so high() gives 2.
 */
#pragma once

#include <low/low.h>

#include "low/low.h"

inline int high() { return low() + 1; }
