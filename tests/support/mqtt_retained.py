# SPDX-License-Identifier: MIT
# A subscriber that connects after the fact and prints what the broker holds:
# every message on '#' that arrives before the broker has been quiet for
# QUIET_MS (or LIMIT_MS in all), one line each: retain flag, topic, payload
# as hex. Run with Debian's /usr/bin/python3 and python3-paho-mqtt.
#   mqtt_retained.py PORT QUIET_MS LIMIT_MS [CAFILE]
import sys
import time

import paho.mqtt.client as mqtt

port, quiet_ms, limit_ms = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
cafile = sys.argv[4] if len(sys.argv) > 4 else None
state = {"subscribed": False, "last": time.monotonic(), "failed": None}


def on_connect(client, userdata, flags, rc):
    if rc != 0:
        state["failed"] = "refused: %d" % rc
        return
    client.subscribe("#", qos=1)


def on_subscribe(client, userdata, mid, granted):
    state["subscribed"] = True
    state["last"] = time.monotonic()


def on_message(client, userdata, message):
    state["last"] = time.monotonic()
    print("%d %s %s" % (1 if message.retain else 0, message.topic, message.payload.hex()), flush=True)


client = mqtt.Client(client_id="", clean_session=True)
client.on_connect = on_connect
client.on_subscribe = on_subscribe
client.on_message = on_message
if cafile:
    client.tls_set(ca_certs=cafile)
start = time.monotonic()
try:
    client.connect("127.0.0.1", port, keepalive=10)
except OSError as e:
    print("cannot connect: %s" % e, file=sys.stderr)
    sys.exit(2)
while time.monotonic() - start < limit_ms / 1000.0 and state["failed"] is None:
    client.loop(timeout=0.05)
    if state["subscribed"] and time.monotonic() - state["last"] > quiet_ms / 1000.0:
        break
client.disconnect()
if state["failed"]:
    print(state["failed"], file=sys.stderr)
    sys.exit(2)
sys.exit(0 if state["subscribed"] else 3)
