#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What the kernel says about a running process, for the benchmarks' figures.
namespace benchsupport {

// Resident memory in MiB; 0 when the process cannot be read.
double residentMiB(qint64 pid);
// The pages of resident memory this process alone has written (Private_Dirty, summed over all its
// mappings): its heap, stacks and buffers, its libraries' relocated data. The rest of resident
// memory is clean pages of files (libraries, fonts) that the kernel shares with every process
// mapping them and can drop and read again. 0 when the process cannot be read.
double privateDirtyMiB(qint64 pid);
// The peak of resident memory so far (VmHWM) in MiB; 0 when the process cannot be read.
double peakResidentMiB(qint64 pid);
// CPU time (user + system) used so far, in seconds; 0 when the process cannot be read.
double cpuSeconds(qint64 pid);
// The same to the nanosecond, summed over the process's threads that are alive now (their
// se.sum_exec_runtime in /proc/<pid>/task/*/sched); cpuSeconds when the kernel does not say.
double preciseCpuSeconds(qint64 pid);

// What holds a process's resident memory: one row per group of mappings (the heap, anonymous
// memory, GStreamer's plugins and libraries, Qt's libraries, fonts, other libraries of 1 MiB
// or more on their own rows), its resident and its private dirty pages (what this process
// alone holds), in MiB, largest first; rows under 0.25 MiB left out. Empty when the process
// cannot be read.
struct MemoryRow {
    QString what;
    double residentMiB = 0;
    double privateDirtyMiB = 0;
};
QList<MemoryRow> memoryBreakdown(qint64 pid);
// Prints those rows as a table with a total.
void printMemoryBreakdown(const QList<MemoryRow>& rows);

}  // namespace benchsupport
