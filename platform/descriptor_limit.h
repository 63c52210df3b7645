#pragma once
// How many files and sockets the process may hold open at once. A POSIX system gives each
// process a soft limit (often 1,024) under a hard one that only the administrator may raise;
// a program that serves many connections raises the first to the second as it starts, as
// servers do. Windows sets no such limit on a process: there nothing is raised.

// Raises the soft limit on open descriptors to the hard limit. Returns 0 on success, also
// when there is nothing to raise; -1 when the system refused (errno says why).
int raise_descriptor_limit();

// The descriptors the process may hold open now (the soft limit); 0 when there is no limit.
unsigned long long descriptor_limit();
