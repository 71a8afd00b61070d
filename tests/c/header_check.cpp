// Compiled as C++11 and C++20: the header builds, passes its layout checks,
// and its records are plain data a C++ caller may copy as bytes.
#include <type_traits>

#include "hgwlan.h"

#define HGWLAN_PLAIN(T) \
    static_assert(std::is_standard_layout<T>::value && std::is_trivially_copyable<T>::value, #T)
HGWLAN_PLAIN(LanNetInfoEntry);
HGWLAN_PLAIN(DhcpClientEntry);
HGWLAN_PLAIN(LanDevInfo);
HGWLAN_PLAIN(L2Entry);

int hgwlan_header_check_cxx();
int hgwlan_header_check_cxx()
{
    // The functions are declared with C linkage.
    int (*lock)(int, int) = hgw_set_lock;
    return lock != nullptr ? 0 : 1;
}
