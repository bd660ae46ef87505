#pragma once
// Records the largest single request made to operator new (every form:
// plain, array, aligned, nothrow) while recording is on. The program that
// links AllocationRecorder.cpp replaces the global operators new and delete
// with versions on malloc and free; every delete form is replaced too, so
// the sanitizers see matching pairs.

#include <cstddef>

void startRecordingAllocations();
// Stops and returns the largest request in bytes since the start (0: none).
size_t stopRecordingAllocations();
