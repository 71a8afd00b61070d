#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a large-file *64 name (stat64, struct flock64, F_SETLKW64, ...)
# appears in the C and C++ sources under DIR. The library uses the plain
# names with _FILE_OFFSET_BITS=64; newer C libraries (musl 1.2.4 and later)
# no longer declare the *64 ones.
#   lfs64_names.sh DIR
set -eu
dir=$1
# The transitional large-file interface: types, fcntl commands, functions.
names='stat64 fstat64 lstat64 fstatat64 statfs64 fstatfs64 statvfs64 fstatvfs64
flock64 F_GETLK64 F_SETLK64 F_SETLKW64 off64_t ino64_t blkcnt64_t fsblkcnt64_t
fsfilcnt64_t rlim64_t fpos64_t rlimit64 dirent64
open64 openat64 creat64 lseek64 pread64 pwrite64 preadv64 pwritev64
truncate64 ftruncate64 fallocate64 posix_fallocate64 posix_fadvise64 lockf64
mmap64 sendfile64 readdir64 scandir64 alphasort64 glob64 globfree64 ftw64 nftw64
fopen64 freopen64 tmpfile64 fseeko64 ftello64 fgetpos64 fsetpos64
getrlimit64 setrlimit64 prlimit64'
pattern=$(printf '%s\n' $names | paste -sd'|')
found=$(find "$dir" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -r grep -nwE "$pattern" /dev/null || true)
if [ -n "$found" ]; then
    printf '%s\n' "$found"
    echo "lfs64_names: large-file *64 names in $dir: use the plain names (the build has _FILE_OFFSET_BITS=64)" >&2
    exit 1
fi
echo "lfs64_names: no *64 names in $dir"
