// SPDX-License-Identifier: MIT
/* A planted fault for the binding checks' own tests, linked into the
 * library's unbound copy alone: the library's code calls its own exports,
 * as its layers once did. The library no longer does so anywhere, so
 * without this the unbound copy would pass both checks and prove nothing
 * about them. Each call returns silently, in the library as in the
 * interposer's versions, and whatever it hands over is freed. */
#include <stddef.h>
#include <stdlib.h>

#include "hgwlan.h"

__attribute__((constructor, used)) static void call_own_exports(void)
{
    int len = 0;
    int count = 0;
    LanNetInfoEntry *table = NULL;
    (void)hgw_set_lock(-1, 0);
    free(read_data_from_file(-1, NULL, &len));
    (void)get_lan_net_info(&table, &count);
    free(table);
    (void)hgw_lan_get_wired_client_info(NULL, 0, &count);
    (void)map_write_sta_info_to_file(NULL, NULL);
}
