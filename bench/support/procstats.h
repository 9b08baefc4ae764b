#pragma once

#include <QtGlobal>

// What the kernel says about a running process, for the benchmarks' figures.
namespace benchsupport {

// Resident memory in MiB; 0 when the process cannot be read.
double residentMiB(qint64 pid);
// The peak of resident memory so far (VmHWM) in MiB; 0 when the process cannot be read.
double peakResidentMiB(qint64 pid);
// CPU time (user + system) used so far, in seconds; 0 when the process cannot be read.
double cpuSeconds(qint64 pid);

}  // namespace benchsupport
