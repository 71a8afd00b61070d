// SPDX-License-Identifier: MIT
// Conversion of a LAN host table record into a LAN device record.
#include "lan/devices.h"

#include <cstring>

#include "common/run_files.h"
#include "common/text.h"

namespace hgw {

void make_device(const LanNetInfoEntry &host, LanDevInfo &dev) noexcept
{
    memset(&dev, 0, sizeof dev);
    dev.ip_addr = host.ip_addr;
    memcpy(dev.mac, host.mac, sizeof dev.mac);
    copy_text_to_zeroed(dev.dev_name, host.host_name);
    dev.aux_byte = host.aux_byte;
    dev.port = host.port; // a byte: 0 to 255, never sign-extended
    dev.conn_time = host.conn_time;
    dev.aux_flag = host.aux_state == 0 ? 1 : 0;
    copy_text_to_zeroed(dev.aux_text1, host.aux_text1);
    copy_text_to_zeroed(dev.aux_text2, host.aux_text2);
    copy_text_to_zeroed(dev.aux_text3, host.aux_text3);
    copy_text_to_zeroed(dev.aux_text4, host.aux_text4);
    dev.cur_tx_rate = host.tx_rate;
    dev.cur_rx_rate = host.rx_rate;
    dev.aux_value1 = host.aux_value1;
    dev.aux_value2 = host.aux_value2;
    dev.aux_value3 = host.aux_value3;
    dev.aux_value4 = host.aux_value4;
    dev.aux_value5 = host.aux_value5;
    dev.aux_value6 = host.aux_value6;
    dev.aux_byte2 = host.aux_byte2;
    dev.aux_byte3 = host.aux_byte3;
    copy_text_to_zeroed(dev.conn_ifname, host.ifname);
    dev.conn_type = is_wired(host) ? 1 : 0;

    // The naming rule (common/run_files.h): the lease's host name never
    // names a device.
    if (table_has_no_name(dev.dev_name))
        name_by_mac(dev.mac, dev.dev_name);
}

} // namespace hgw
