#pragma once
// Records the largest single request made to operator new (every form:
// plain, array, aligned, nothrow) while recording is on, and the peak of the
// bytes held through operator new at once. The program that links
// AllocationRecorder.cpp replaces the global operators new and delete with
// versions on malloc and free; every delete form is replaced too, so the
// sanitizers see matching pairs.

#include <cstddef>

void startRecordingAllocations();
// Stops and returns the largest request in bytes since the start (0: none).
size_t stopRecordingAllocations();
// After stopRecordingAllocations: the largest growth, in bytes, of the
// memory held through operator new between the start and the stop (blocks
// as malloc sized them; a block freed in that time that was allocated
// before lowers it). The peak memory of the work recorded, for files that
// must not take more than a few times their size.
size_t peakRecordedBytes();
