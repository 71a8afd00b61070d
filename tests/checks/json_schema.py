# SPDX-License-Identifier: MIT
"""Validates hgwlan --json outputs against the schemas of docs/json.

json_schema.py SCHEMA_DIR NAME=FILE...: each FILE holds one document of
schema NAME (docs/json/NAME.schema.json), or for "watch" one per line.
Prints each failure; exits 1 if there was one. Meant for Debian's
/usr/bin/python3 with python3-jsonschema (4.10: RefResolver with a store).
"""
import json
import pathlib
import sys

import jsonschema


def main():
    directory = pathlib.Path(sys.argv[1])
    store = {}
    for path in directory.glob("*.schema.json"):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    failed = 0
    for arg in sys.argv[2:]:
        name, _, file = arg.partition("=")
        schema = json.loads((directory / (name + ".schema.json")).read_text())
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        validator = jsonschema.Draft202012Validator(schema, resolver=resolver)
        text = pathlib.Path(file).read_text()
        documents = text.splitlines() if name == "watch" else [text]
        for document in documents:
            try:
                instance = json.loads(document)
            except ValueError as e:
                print(f"{file}: not JSON: {e}")
                failed = 1
                continue
            for error in validator.iter_errors(instance):
                path = "/".join(str(p) for p in error.absolute_path)
                print(f"{file} ({name}): at /{path}: {error.message}")
                failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
