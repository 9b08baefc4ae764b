#pragma once

#include <gst/gst.h>
#include <functional>

namespace gstreamer {

// Stops and frees retired pipelines on one long-lived worker thread, so that the user-interface
// thread never waits for a pipeline to reach NULL: with a stalled HTTP source or a busy machine
// that join of the streaming threads takes from hundreds of milliseconds to seconds.
//
// The owner cuts every path from the pipeline to itself before it hands the pipeline over (its
// bus handler delivers nothing more, its tap takes nothing more); `finish` then runs on the
// worker after the state change to NULL, before the last reference goes.
namespace teardown {

// Takes over the caller's reference to `pipeline`. Any thread; returns at once. `settle`, when
// given, runs on the worker before the state change (a bounded wait for what the pipeline still
// has to write, say).
void retire(GstElement* pipeline, std::function<void()> finish, std::function<void()> settle = {});

// Pipelines handed over and not yet freed.
int pending();

// Waits up to `ms` until every retired pipeline is freed; true when none is left. Also runs at
// the end of the application (bounded by kExitWaitMs), so that the sound server's streams end
// and nothing is left for the leak check.
bool drain(int ms);
constexpr int kExitWaitMs = 3000;

// Tests: `gate` runs on the worker before each pipeline is stopped (empty: none).
void setGateForTesting(std::function<void()> gate);

}  // namespace teardown
}  // namespace gstreamer
