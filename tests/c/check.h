// SPDX-License-Identifier: MIT
/* The checks of the C test programs: a failed one is reported with its
 * place and counted, and the program goes on, to report every failure. */
#ifndef HGWLAN_TEST_CHECK_H
#define HGWLAN_TEST_CHECK_H

#include <stdio.h>

static int failures;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                              \
        }                                                                            \
    } while (0)

#endif
