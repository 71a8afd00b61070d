// SPDX-License-Identifier: MIT
// The check of --json outputs against the schemas of docs/json:
// tests/checks/json_schema.py run by Debian's python3 (python3-jsonschema).
#pragma once

#include <string>
#include <vector>

namespace hgw::test {

// Checks each NAME=FILE (FILE holds a document of docs/json/NAME.schema.json,
// or for "watch" one per line). Returns the checker's exit code, 0 when all
// match, or -1 when it could not be run; what it printed goes into said.
int check_schemas(const std::vector<std::string> &name_files, std::string &said);

} // namespace hgw::test
