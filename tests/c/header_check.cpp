// SPDX-License-Identifier: MIT
// Compiled as C++11 and C++20: the header builds, passes its layout checks,
// and its records are plain data a C++ caller may copy as bytes.
#include <type_traits>

#include <fcntl.h>

#include "hgwlan.h"

#define HGWLAN_PLAIN(T) \
    static_assert(std::is_standard_layout<T>::value && std::is_trivially_copyable<T>::value, #T)
HGWLAN_PLAIN(LanNetInfoEntry);
HGWLAN_PLAIN(DhcpClientEntry);
HGWLAN_PLAIN(LanDevInfo);
HGWLAN_PLAIN(L2Entry);

// flock_set passes its type to fcntl as it is: the named types must be the
// kernel's, and hgw_set_lock's codes are its own.
static_assert(HGW_RECORD_READ == F_RDLCK && HGW_RECORD_WRITE == F_WRLCK &&
                  HGW_RECORD_RELEASE == F_UNLCK,
              "record lock types");
static_assert(HGW_LOCK_SHARED == 0 && HGW_LOCK_EXCLUSIVE == 1 && HGW_LOCK_RELEASE == 2,
              "flock codes");

int hgwlan_header_check_cxx();
int hgwlan_header_check_cxx()
{
    // The functions are declared with C linkage.
    int (*lock)(int, int) = hgw_set_lock;
    return lock != nullptr ? 0 : 1;
}
