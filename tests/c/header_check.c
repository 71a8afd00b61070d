// SPDX-License-Identifier: MIT
/* Compiled as C99 and as C11 (the two forms of the header's layout checks):
 * the header alone must build cleanly and pass its checks. */
#include "hgwlan.h"

int hgwlan_header_check(void);

int hgwlan_header_check(void)
{
    LanNetInfoEntry host;
    DhcpClientEntry lease;
    LanDevInfo device;
    L2Entry l2;
    return (int)(sizeof host + sizeof lease + sizeof device + sizeof l2);
}
