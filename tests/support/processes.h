// Looks at other processes from outside, through /proc (POSIX builds only).
#pragma once

#include <string>
#include <vector>

// True once the process has ended: gone, or a zombie its parent has not yet
// reaped.
bool processEnded(int pid);

// The process's open descriptors as "fd -> target", in the order /proc lists
// them; standard input, output and error left out unless withStandard. One
// "<unreadable: why>" entry when the list cannot be read.
std::vector<std::string> openDescriptors(int pid, bool withStandard = true);
