# SPDX-License-Identifier: MIT
# The build refuses large-file *64 names in src/ (src/CMakeLists.txt runs
# checks/lfs64_names.sh before the objects); here the check is shown to fire
# on each kind of name, in a subdirectory, and to pass the plain names and
# look-alikes.
add_test(NAME lfs64_names_fire
  COMMAND ${HGWLAN_SANDBOX} sh -c [[check=$1 dir=/var/tmp/lfs64 status=0
    mkdir -p "$dir/sub"
    printf '%s\n' 'struct stat st; struct flock lock; fcntl(fd, F_SETLKW, &lock);' \
        'uint64_t my_stat64_count = fstat(fd, &st); // fstat64x' >"$dir/sub/plain.cpp"
    sh "$check" "$dir" || { echo "lfs64_names refused the plain names"; status=1; }
    for name in stat64 fstat64 flock64 F_SETLKW64 off64_t lseek64; do
        printf 'struct %s x;\n' "$name" >"$dir/sub/one.h"
        if out=$(sh "$check" "$dir" 2>&1); then
            echo "lfs64_names missed $name"; status=1
        elif ! printf '%s' "$out" | grep -q "one.h:1:.*$name"; then
            echo "lfs64_names did not name $name: $out"; status=1
        fi
    done
    exit $status]] lfs64 ${CMAKE_CURRENT_SOURCE_DIR}/checks/lfs64_names.sh)
