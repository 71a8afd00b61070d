# SPDX-License-Identifier: MIT
# The writer's tests run the hgwlan-table command.
add_dependencies(test_table_writer hgwlan-table)
