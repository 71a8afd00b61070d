#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads Prometheus text exposition on standard input with
# python3-prometheus-client's own parser and prints what it understood as
# one JSON document: {"families": [[name, type, help]...], "samples":
# [[name, labels, value]...]}. The input must be UTF-8 throughout.
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

text = sys.stdin.buffer.read().decode("utf-8")
families, samples = [], []
for family in text_string_to_metric_families(text):
    families.append([family.name, family.type, family.documentation])
    for s in family.samples:
        samples.append([s.name, s.labels, s.value])
json.dump({"families": families, "samples": samples}, sys.stdout)
