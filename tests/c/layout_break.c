// SPDX-License-Identifier: MIT
/* Every 32-bit field of the records shrunk to 16 bits: the header's layout
 * checks must refuse to compile this, naming the check that failed. */
#include <stdint.h>
#define uint32_t uint16_t
#include "hgwlan.h"
