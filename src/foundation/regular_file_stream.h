#pragma once
// Shared by the file calls of foundation/: a stream over a descriptor opened O_NONBLOCK (so a
// FIFO with no writer never holds the open), kept only when it is a regular file.

#include <cstdio>

#include <sys/stat.h>

// Takes fd: a stream reading it in blocking mode, or null (fd closed) when it is no regular
// file or cannot be streamed. st (optional) receives the file's status.
FILE* FbxStreamOfRegularFile(int fd, struct stat* st = nullptr);
