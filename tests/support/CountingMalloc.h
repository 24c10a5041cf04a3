#pragma once
// Counts the C library's allocation functions called on the calling thread between
// StartCountingAllocations() and StopCountingAllocations(). Linking
// CountingMalloc.cpp replaces malloc for the whole process, so a test program that
// uses it is never built with the sanitizers, which replace it themselves.

void StartCountingAllocations();
// The allocations counted since the start.
long StopCountingAllocations();
