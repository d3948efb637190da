/*
 * Supplies the constant 1 that high() builds on, including nothing from the high layer.
 */
#pragma once

#include <vector>

inline int low() { return 1; }
