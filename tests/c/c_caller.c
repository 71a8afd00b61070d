// SPDX-License-Identifier: MIT
/* A caller written in C against the public header alone, linked to the
 * shared library: the records are usable without the struct keyword, and a
 * table written here comes back through get_lan_net_info(). */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check.h"
#include "hgwlan.h"


int main(void)
{
    LanNetInfoEntry hosts[2];
    LanNetInfoEntry *table = NULL;
    DhcpClientEntry lease;
    LanDevInfo device;
    L2Entry l2;
    int count = -1;
    FILE *f;

    /* The library's paths are fixed: write nothing to a real /var. */
    if (access("/var/.hgwlan-sandbox", F_OK) != 0) {
        fprintf(stderr, "c_caller: not inside the test sandbox; refusing to write /var\n");
        return 2;
    }
    CHECK(sizeof lease == 80 && sizeof device == 524 && sizeof l2 == 80);

    memset(hosts, 0, sizeof hosts);
    memcpy(hosts[0].mac, "\x02\x00\x00\x00\x00\x01", 6);
    strcpy(hosts[0].host_name, "nas");
    strcpy(hosts[1].host_name, "tv");
    strcpy(hosts[1].ifname, "eth3");
    hosts[1].port = 4;
    f = fopen("/var/lannetinfo", "wb");
    CHECK(f != NULL);
    if (f == NULL)
        return 1;
    CHECK(fwrite(hosts, sizeof hosts[0], 2, f) == 2);
    CHECK(fclose(f) == 0);

    CHECK(get_lan_net_info(&table, &count) == 0);
    CHECK(count == 2);
    CHECK(table != NULL);
    if (table != NULL && count == 2) {
        CHECK(memcmp(table[0].mac, hosts[0].mac, 6) == 0);
        CHECK(strcmp(table[0].host_name, "nas") == 0);
        CHECK(strcmp(table[1].host_name, "tv") == 0);
        CHECK(strcmp(table[1].ifname, "eth3") == 0 && table[1].port == 4);
    }
    free(table);
    if (failures == 0)
        puts("c_caller: get_lan_net_info from C: 2 hosts");
    return failures == 0 ? 0 : 1;
}
