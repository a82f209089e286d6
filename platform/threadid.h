#pragma once
// The calling thread's numeric id as the system shows it (log lines).

#include <cstdint>

uint64_t CurrentThreadId();
