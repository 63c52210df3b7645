#pragma once
// POSIX threads: the system's own on Linux, the POSIX-threads library on Windows.
#include <pthread.h>
